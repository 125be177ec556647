#include "Kavo/model/UpdatePolicy.h"

#include "Kavo/model/AppVersion.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace kavo {

UpdateDecision UpdatePolicy::decision(const QString& current, const std::optional<QString>& latest,
                                      const std::optional<QString>& minimum, bool recording)
{
    if (recording)
        return UpdateDecision::deferred();
    const AppVersion running(current);
    if (minimum && running < AppVersion(*minimum)) {
        if (latest && AppVersion(*latest) > AppVersion(*minimum))
            return UpdateDecision::required(*latest);
        return UpdateDecision::required(*minimum);
    }
    if (latest && running < AppVersion(*latest))
        return UpdateDecision::available(*latest);
    return {};
}

bool UpdatePolicy::shouldCheck(const std::optional<QDateTime>& lastCheck, const QDateTime& now, bool recording)
{
    if (recording)
        return false;
    if (!lastCheck)
        return true;
    return lastCheck->secsTo(now) >= checkInterval.count();
}

std::optional<QString> UpdatePolicy::latestVersion(const QByteArray& manifest)
{
    // Anchored at the very end: "$" alone would let a trailing line break through.
    static const QRegularExpression dotted(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+){1,3}")));
    const QJsonDocument document = QJsonDocument::fromJson(manifest);
    const QJsonValue version = document.object().value(QLatin1String("latest")).toObject().value(QLatin1String("version"));
    if (!version.isString() || !dotted.match(version.toString()).hasMatch())
        return std::nullopt;
    return version.toString();
}

} // namespace kavo
