#include "Kavo/ui/main/Tooltip.h"

namespace kavo {

QString Tooltip::plain(const QString& text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace kavo
