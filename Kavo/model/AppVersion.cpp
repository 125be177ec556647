#include "Kavo/model/AppVersion.h"

namespace kavo {

AppVersion::AppVersion(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        bool decimal = !piece.isEmpty();
        for (const QChar c : piece)
            decimal = decimal && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const int value = decimal ? piece.toInt(&decimal) : 0;
        if (!decimal) {
            parts = {0, 0, 0};
            return;
        }
        parts << value;
    }
    if (parts.isEmpty())
        parts = {0, 0, 0};
    while (parts.size() < 3)
        parts << 0;
}

std::weak_ordering AppVersion::operator<=>(const AppVersion& other) const
{
    const qsizetype count = std::max(parts.size(), other.parts.size());
    for (qsizetype i = 0; i < count; ++i) {
        const int mine = i < parts.size() ? parts[i] : 0;
        const int theirs = i < other.parts.size() ? other.parts[i] : 0;
        if (mine != theirs)
            return mine < theirs ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return std::weak_ordering::equivalent;
}

} // namespace kavo
