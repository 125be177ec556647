#include "Kavo/platform/ApplicationID.h"

namespace kavo {

QString ApplicationID::resolve(const QString& desktopFileID, const QString& wmClass, const QString& executable)
{
    QString id = desktopFileID;
    if (id.endsWith(QStringLiteral(".desktop")))
        id.chop(8);
    for (const QString& candidate : {id, wmClass, executable}) {
        const QString clean = sanitised(candidate.trimmed());
        if (!clean.isEmpty())
            return clean;
    }
    return {};
}

QString ApplicationID::sanitised(const QString& id)
{
    QString clean;
    clean.reserve(std::min<qsizetype>(id.size(), 255));
    for (const QChar ch : id) {
        if (clean.size() == 255)
            break;
        const char16_t u = ch.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                           u == '-' || u == '_';
        clean.append(plain ? ch : QChar(u'_'));
    }
    while (clean.startsWith(QLatin1Char('.')))
        clean[0] = QLatin1Char('_');
    return clean;
}

} // namespace kavo
