#include "Kavo/control/DesktopTelemetry.h"

#include <QJsonObject>
#include <QRectF>

#include <algorithm>

namespace kavo {

namespace {

double clampedFraction(double value)
{
    if (!(value > 0))
        return 0; // negative, or not a number
    return std::min(value, 1.0);
}

} // namespace

DesktopTelemetry DesktopTelemetry::from(const Records& records)
{
    // Without an outline read the placed window gives the size; 1 x 1 would put every
    // identity rectangle and the closing focus in a corner.
    const QSizeF size = records.windowSize ? *records.windowSize : records.placement ? records.placement->window : QSizeF(1, 1);
    const double w = std::max(size.width(), 1.0);
    const double h = std::max(size.height(), 1.0);
    const double ox = records.placement ? records.placement->offset.x() : 0;
    const double oy = records.placement ? records.placement->offset.y() : 0;
    const double rw = records.placement ? std::max(records.placement->region.width(), 1.0) : w;
    const double rh = records.placement ? std::max(records.placement->region.height(), 1.0) : h;

    DesktopTelemetry result;
    for (const PointerSample& sample : records.pointer) {
        const double x = clampedFraction((ox + sample.x) / rw);
        const double y = clampedFraction((oy + sample.y) / rh);
        if (sample.kind == QStringLiteral("click")) {
            result.pointer.append(QJsonObject {{"atMs", sample.atMs}, {"x", x}, {"y", y}, {"kind", "down"}, {"shape", "hand"}});
            result.pointer.append(
                QJsonObject {{"atMs", sample.atMs + 60}, {"x", x}, {"y", y}, {"kind", "up"}, {"shape", "hand"}});
        } else {
            result.pointer.append(QJsonObject {{"atMs", sample.atMs}, {"x", x}, {"y", y}, {"kind", "move"}, {"shape", "arrow"}});
        }
    }

    qint64 lastAt = 0;
    for (const QVariantMap& item : records.timeline) {
        const QVariant at = item.value(QStringLiteral("atMs"));
        const bool whole = at.typeId() == QMetaType::LongLong || at.typeId() == QMetaType::Int;
        const qint64 atMs = whole ? at.toLongLong() : 0;
        const QVariant type = item.value(QStringLiteral("type"));
        const QVariant element = item.value(QStringLiteral("element"));
        QJsonObject entry {{"atMs", atMs},
                           {"type", type.typeId() == QMetaType::QString ? type.toString() : QStringLiteral("action")},
                           {"ref", QJsonValue::Null},
                           {"element", element.typeId() == QMetaType::QString ? element.toString() : QString()}};
        const QVariant frame = item.value(QStringLiteral("frame"));
        if (frame.typeId() == QMetaType::QRectF) {
            const QRectF f = frame.toRectF();
            entry.insert("focus", QJsonObject {{"x", (ox + f.left()) / rw},
                                               {"y", (oy + f.top()) / rh},
                                               {"width", f.width() / rw},
                                               {"height", f.height() / rh}});
            if (type.typeId() == QMetaType::QString && type.toString() == QStringLiteral("click"))
                result.trail.append(QJsonObject {{"atMs", atMs},
                                                 {"x", (ox + f.center().x()) / rw},
                                                 {"y", (oy + f.center().y()) / rh},
                                                 {"shape", "hand"},
                                                 {"width", f.width() / rw},
                                                 {"height", f.height() / rh}});
        }
        result.timeline.append(entry);
        lastAt = atMs;
    }
    if (!result.timeline.isEmpty())
        result.timeline.append(QJsonObject {
            {"atMs", lastAt + 300},
            {"type", "result"},
            {"ref", QJsonValue::Null},
            {"element", "window"},
            {"focus", QJsonObject {{"x", ox / rw}, {"y", oy / rh}, {"width", w / rw}, {"height", h / rh}}}});

    if (!records.placement) {
        result.identity = records.sightings;
        return result;
    }
    for (const QJsonValue& stored : records.sightings) {
        QJsonObject sighting = stored.toObject();
        QJsonArray rects;
        for (const QJsonValue& value : sighting.value(QStringLiteral("rects")).toArray()) {
            const QJsonObject r = value.toObject();
            rects.append(QJsonObject {{"x", (ox + w * r.value("x").toDouble()) / rw},
                                      {"y", (oy + h * r.value("y").toDouble()) / rh},
                                      {"width", w * r.value("width").toDouble() / rw},
                                      {"height", h * r.value("height").toDouble() / rh}});
        }
        sighting.insert(QStringLiteral("rects"), rects);
        result.identity.append(sighting);
    }
    return result;
}

} // namespace kavo
