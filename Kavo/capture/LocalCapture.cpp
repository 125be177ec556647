#include "Kavo/capture/LocalCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <limits>

namespace kavo {

namespace {

constexpr qint64 referenceMSecsSinceEpoch = 978307200000; // 2001-01-01T00:00:00Z

// Further from 2001 than this is no date a recording was made at; it also keeps the
// conversion to milliseconds clear of overflow.
constexpr double latestSeconds = 1e12;

constexpr std::array<const char*, 6> stageNames{
    "recording", "finalizing", "saved", "uploading", "uploaded", "interrupted",
};

// toInteger gives its default for a fraction, a non-number or a number beyond 64 bits; asking
// with two defaults tells that apart from a real 0.
std::optional<qint64> integer(const QJsonValue& value)
{
    const qint64 read = value.toInteger(0);
    if (read == 0 && value.toInteger(-1) == -1)
        return std::nullopt;
    return read;
}

std::optional<int> smallInteger(const QJsonValue& value)
{
    const auto read = integer(value);
    if (!read || *read < std::numeric_limits<int>::min() || *read > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*read);
}

bool isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

QString LocalCapture::fileName() const
{
    return QStringLiteral("Kavo-") + upperText(id) + QStringLiteral(".mp4");
}

bool LocalCapture::canRetry(const QString& server, const std::optional<QString>& device) const
{
    return stage == Stage::saved && durationMs && serverOrigin && *serverOrigin == server && deviceId && device
        && *deviceId == *device;
}

QByteArray LocalCapture::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), upperText(id));
    object.insert(QStringLiteral("createdAt"),
                  double(createdAt.toMSecsSinceEpoch() - referenceMSecsSinceEpoch) / 1000.0);
    object.insert(QStringLiteral("stage"), rawValue(stage));
    if (durationMs)
        object.insert(QStringLiteral("durationMs"), *durationMs);
    object.insert(QStringLiteral("width"), width);
    object.insert(QStringLiteral("height"), height);
    if (serverOrigin)
        object.insert(QStringLiteral("serverOrigin"), *serverOrigin);
    if (deviceId)
        object.insert(QStringLiteral("deviceId"), *deviceId);
    if (layers)
        object.insert(QStringLiteral("layers"), layers->payload());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<LocalCapture> LocalCapture::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    LocalCapture capture;

    const QJsonValue id = object.value(QLatin1String("id"));
    const auto parsedId = id.isString() ? parseId(id.toString()) : std::nullopt;
    if (!parsedId)
        return std::nullopt;
    capture.id = *parsedId;

    const QJsonValue createdAt = object.value(QLatin1String("createdAt"));
    if (!createdAt.isDouble() || !(std::abs(createdAt.toDouble()) <= latestSeconds))
        return std::nullopt;
    capture.createdAt = QDateTime::fromMSecsSinceEpoch(
        referenceMSecsSinceEpoch + std::llround(createdAt.toDouble() * 1000.0), Qt::UTC);

    const QJsonValue stage = object.value(QLatin1String("stage"));
    const auto parsedStage = stage.isString() ? stageFromRawValue(stage.toString()) : std::nullopt;
    if (!parsedStage)
        return std::nullopt;
    capture.stage = *parsedStage;

    const QJsonValue durationMs = object.value(QLatin1String("durationMs"));
    if (!isAbsent(durationMs)) {
        capture.durationMs = integer(durationMs);
        if (!capture.durationMs || *capture.durationMs < 0)
            return std::nullopt;
    }

    const auto width = smallInteger(object.value(QLatin1String("width")));
    const auto height = smallInteger(object.value(QLatin1String("height")));
    if (!width || !height || *width < 0 || *height < 0)
        return std::nullopt;
    capture.width = *width;
    capture.height = *height;

    for (auto [key, field] : {std::pair{"serverOrigin", &capture.serverOrigin}, std::pair{"deviceId", &capture.deviceId}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (isAbsent(value))
            continue;
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }

    const QJsonValue layers = object.value(QLatin1String("layers"));
    if (!isAbsent(layers)) {
        capture.layers = CaptureLayers::fromJson(layers);
        if (!capture.layers)
            return std::nullopt;
    }
    return capture;
}

QString LocalCapture::rawValue(Stage stage)
{
    return QString::fromLatin1(stageNames[std::size_t(stage)]);
}

std::optional<LocalCapture::Stage> LocalCapture::stageFromRawValue(const QString& raw)
{
    for (std::size_t i = 0; i < stageNames.size(); ++i) {
        if (raw == QLatin1String(stageNames[i]))
            return Stage(i);
    }
    return std::nullopt;
}

QString LocalCapture::upperText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString LocalCapture::lowerText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

std::optional<QUuid> LocalCapture::parseId(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != QLatin1Char('-') : !isHex(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QDateTime LocalCapture::referenceDate()
{
    return QDateTime::fromMSecsSinceEpoch(referenceMSecsSinceEpoch, Qt::UTC);
}

} // namespace kavo
