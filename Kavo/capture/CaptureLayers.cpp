#include "Kavo/capture/CaptureLayers.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

// toInteger gives its default for a fraction, a non-number or a number beyond 64 bits; asking
// with two defaults tells that apart from a real 0.
std::optional<qint64> integer(const QJsonValue& value)
{
    const qint64 read = value.toInteger(0);
    if (read == 0 && value.toInteger(-1) == -1)
        return std::nullopt;
    return read;
}

// Four decimals keep sub-pixel jitter from making new samples; halves go away from zero.
double rounded(double value)
{
    return std::round(value * 10'000) / 10'000;
}

std::optional<double> number(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<CaptureLayers::Rect> rectFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto x = number(object.value(QLatin1String("x")));
    const auto y = number(object.value(QLatin1String("y")));
    const auto width = number(object.value(QLatin1String("width")));
    const auto height = number(object.value(QLatin1String("height")));
    const auto radius = number(object.value(QLatin1String("radius")));
    const QJsonValue kind = object.value(QLatin1String("kind"));
    if (!x || !y || !width || !height || !radius || !kind.isString())
        return std::nullopt;
    if (kind.toString() != QLatin1String("window") && kind.toString() != QLatin1String("popup"))
        return std::nullopt;
    return CaptureLayers::Rect{*x, *y, *width, *height, *radius, kind.toString()};
}

std::optional<CaptureLayers::Sample> sampleFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto atMs = integer(object.value(QLatin1String("atMs")));
    const QJsonValue rects = object.value(QLatin1String("rects"));
    if (!atMs || *atMs < 0 || !rects.isArray())
        return std::nullopt;
    CaptureLayers::Sample sample{*atMs, {}};
    for (const QJsonValue& entry : rects.toArray()) {
        const auto rect = rectFromJson(entry);
        if (!rect)
            return std::nullopt;
        sample.rects.append(*rect);
    }
    return sample;
}

} // namespace

QRectF CaptureLayers::region(const QRectF& window, const QRectF& display, double margin)
{
    const QRectF grown = window.adjusted(-margin, -margin, margin, margin);
    const QRectF clipped = grown.intersected(display);
    if (clipped.width() <= 0 || clipped.height() <= 0)
        return window;
    const double left = std::floor(clipped.left());
    const double top = std::floor(clipped.top());
    return QRectF(left, top, std::ceil(clipped.right()) - left, std::ceil(clipped.bottom()) - top);
}

QList<CaptureLayers::Rect> CaptureLayers::rects(const QList<Entry>& entries, const QRectF& region)
{
    QList<Rect> result;
    if (!(region.width() > 0) || !(region.height() > 0))
        return result;
    for (const Entry& entry : entries) {
        const QRectF clipped = entry.frame.intersected(region);
        if (clipped.isEmpty() || clipped.width() < 4 || clipped.height() < 4)
            continue;
        result.append(Rect{
            rounded((clipped.left() - region.left()) / region.width()),
            rounded((clipped.top() - region.top()) / region.height()),
            rounded(clipped.width() / region.width()),
            rounded(clipped.height() / region.height()),
            rounded(entry.radius / region.width()),
            entry.kind,
        });
    }
    return result;
}

bool CaptureLayers::note(qint64 atMs, const QList<Rect>& rects, qint64 interval)
{
    if (samples.size() >= maximumSamples)
        return false;
    qint64 stamp = atMs;
    if (!samples.isEmpty()) {
        const Sample& previous = samples.last();
        if (previous.rects == rects)
            return false;
        const bool removed = std::any_of(previous.rects.cbegin(), previous.rects.cend(),
                                         [&](const Rect& rect) { return !rects.contains(rect); });
        if (removed)
            stamp = std::max(atMs - interval, previous.atMs);
    }
    samples.append(Sample{std::max<qint64>(stamp, 0), rects});
    return true;
}

QJsonObject CaptureLayers::payload() const
{
    QJsonArray samplesJson;
    for (const Sample& sample : samples) {
        QJsonArray rectsJson;
        for (const Rect& rect : sample.rects) {
            rectsJson.append(QJsonObject{
                {QStringLiteral("x"), rect.x},
                {QStringLiteral("y"), rect.y},
                {QStringLiteral("width"), rect.width},
                {QStringLiteral("height"), rect.height},
                {QStringLiteral("radius"), rect.radius},
                {QStringLiteral("kind"), rect.kind},
            });
        }
        samplesJson.append(QJsonObject{
            {QStringLiteral("atMs"), sample.atMs},
            {QStringLiteral("rects"), rectsJson},
        });
    }
    return QJsonObject{{QStringLiteral("samples"), samplesJson}};
}

std::optional<CaptureLayers> CaptureLayers::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonValue samplesJson = value.toObject().value(QLatin1String("samples"));
    if (!samplesJson.isArray())
        return std::nullopt;
    CaptureLayers layers;
    // A timeline never holds more than the cap; whatever a file adds beyond it is not decoded,
    // so that a huge manifest costs no more than a full one at every listing.
    const QJsonArray samples = samplesJson.toArray();
    for (qsizetype index = 0; index < std::min<qsizetype>(samples.size(), maximumSamples); ++index) {
        const auto sample = sampleFromJson(samples.at(index));
        if (!sample)
            return std::nullopt;
        layers.samples.append(*sample);
    }
    return layers;
}

} // namespace kavo
