// The telemetry lists in fractions of the recorded region, from the control's records.
#include "Kavo/control/DesktopTelemetry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>

#include <gtest/gtest.h>

namespace kavo {
namespace {

QString json(const QJsonArray& array) { return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)); }

QVariantMap action(const char* type, qint64 atMs, std::optional<QRectF> frame = {}, const char* element = nullptr)
{
    QVariantMap item {{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("atMs"), atMs}};
    if (frame)
        item.insert(QStringLiteral("frame"), *frame);
    if (element)
        item.insert(QStringLiteral("element"), QString::fromLatin1(element));
    return item;
}

const DesktopTelemetry::Placement inRegion {QPointF(100, 50), QSizeF(1000, 500), QSizeF(400, 200)};

TEST(DesktopTelemetryTest, normalisedLists)
{
    struct Case {
        const char* what;
        DesktopTelemetry::Records records;
        QString pointer;
        QString trail;
        QString timeline;
        QString identity;
    };
    const QJsonArray sighting = QJsonDocument::fromJson(
        R"([{"atMs": 5, "rects": [{"x": 0.5, "y": 0.25, "width": 0.25, "height": 0.5}]}, {"atMs": 9}])").array();
    const Case cases[] = {
        {"nothing recorded", {}, "[]", "[]", "[]", "[]"},
        {"a click at the window's corner, placed",
         {{{0, 0, 20, QStringLiteral("click")}}, {}, {}, QSizeF(400, 200), inRegion},
         R"([{"atMs":20,"kind":"down","shape":"hand","x":0.1,"y":0.1},{"atMs":80,"kind":"up","shape":"hand","x":0.1,"y":0.1}])",
         "[]", "[]", "[]"},
        {"a move left of the region is clamped, a frame there is not",
         {{{-200, 10, 3, QStringLiteral("move")}}, {action("click", 1200, QRectF(-200, 0, 100, 50), "button \"Go\"")}, {},
          QSizeF(400, 200), inRegion},
         R"([{"atMs":3,"kind":"move","shape":"arrow","x":0,"y":0.12}])",
         R"([{"atMs":1200,"height":0.1,"shape":"hand","width":0.1,"x":-0.05,"y":0.15}])",
         R"([{"atMs":1200,"element":"button \"Go\"","focus":{"height":0.1,"width":0.1,"x":-0.1,"y":0.1},"ref":null,"type":"click"},)"
         R"({"atMs":1500,"element":"window","focus":{"height":0.4,"width":0.4,"x":0.1,"y":0.1},"ref":null,"type":"result"}])",
         "[]"},
        {"typing with a frame, a click without one, a key, unplaced",
         {{}, {action("type", 10, QRectF(0, 0, 200, 100), "textbox \"Name\""), action("click", 20), action("key", 30, {}, "ENTER")},
          {}, QSizeF(400, 200), {}},
         "[]", "[]",
         R"([{"atMs":10,"element":"textbox \"Name\"","focus":{"height":0.5,"width":0.5,"x":0,"y":0},"ref":null,"type":"type"},)"
         R"({"atMs":20,"element":"","ref":null,"type":"click"},{"atMs":30,"element":"ENTER","ref":null,"type":"key"},)"
         R"({"atMs":330,"element":"window","focus":{"height":1,"width":1,"x":0,"y":0},"ref":null,"type":"result"}])",
         "[]"},
        {"an item without type or time",
         {{}, {QVariantMap {{QStringLiteral("atMs"), QStringLiteral("soon")}}}, {}, QSizeF(10, 10), {}}, "[]", "[]",
         R"([{"atMs":0,"element":"","ref":null,"type":"action"},)"
         R"({"atMs":300,"element":"window","focus":{"height":1,"width":1,"x":0,"y":0},"ref":null,"type":"result"}])",
         "[]"},
        {"sightings unplaced stay as recorded", {{}, {}, sighting, QSizeF(400, 200), {}}, "[]", "[]", "[]", json(sighting)},
        {"sightings placed become region fractions", {{}, {}, sighting, QSizeF(400, 200), inRegion}, "[]", "[]", "[]",
         R"([{"atMs":5,"rects":[{"height":0.2,"width":0.1,"x":0.3,"y":0.2}]},{"atMs":9,"rects":[]}])"},
        // Before any outline read the placed window's size counts, not one point.
        {"no reading yet, placed",
         {{}, {action("scroll", 100)}, sighting, {}, inRegion}, "[]", "[]",
         R"([{"atMs":100,"element":"","ref":null,"type":"scroll"},)"
         R"({"atMs":400,"element":"window","focus":{"height":0.4,"width":0.4,"x":0.1,"y":0.1},"ref":null,"type":"result"}])",
         R"([{"atMs":5,"rects":[{"height":0.2,"width":0.1,"x":0.3,"y":0.2}]},{"atMs":9,"rects":[]}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DesktopTelemetry lists = DesktopTelemetry::from(c.records);
        EXPECT_EQ(json(lists.pointer), c.pointer);
        EXPECT_EQ(json(lists.trail), c.trail);
        EXPECT_EQ(json(lists.timeline), c.timeline);
        EXPECT_EQ(json(lists.identity), c.identity);
    }
}

} // namespace
} // namespace kavo
