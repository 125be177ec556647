#include "Kavo/platform/AppInfo.h"

namespace kavo {

QString AppInfo::shortVersion()
{
    const QString version = QStringLiteral(KAVO_VERSION).trimmed();
    return version.isEmpty() ? QStringLiteral("dev") : version;
}

} // namespace kavo
