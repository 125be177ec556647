#include "Kavo/capture/CaptureLayers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace kavo {

namespace {

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(CaptureLayers, PayloadIsTheTimelineAsJson)
{
    EXPECT_EQ(CaptureLayers{}.payload(), parse(R"({"samples":[]})"));

    CaptureLayers layers;
    layers.samples = {
        {0, {}},
        {33, {{0.1, 0.12, 0.8, 0.76, 0.0077, QStringLiteral("window")}, {0, 0, 1, 1, 0, QStringLiteral("popup")}}},
    };
    EXPECT_EQ(layers.payload(), parse(R"({"samples":[{"atMs":0,"rects":[]},{"atMs":33,"rects":[
        {"x":0.1,"y":0.12,"width":0.8,"height":0.76,"radius":0.0077,"kind":"window"},
        {"x":0,"y":0,"width":1,"height":1,"radius":0,"kind":"popup"}]}]})"));
    EXPECT_EQ(CaptureLayers::fromJson(layers.payload()), layers);
}

TEST(CaptureLayers, DecodingNeedsEveryKeyAndIgnoresOthers)
{
    const auto read = CaptureLayers::fromJson(parse(R"({"samples":[{"atMs":5.0,"extra":1,"rects":[
        {"x":0.5,"y":0.25,"width":0.5,"height":0.5,"radius":0.01,"kind":"popup","z":3}]}],"version":2})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (CaptureLayers{{{5, {{0.5, 0.25, 0.5, 0.5, 0.01, QStringLiteral("popup")}}}}}));

    for (const char* json : {
             R"({})",
             R"({"samples":{}})",
             R"({"samples":[{"rects":[]}]})",
             R"({"samples":[{"atMs":0}]})",
             R"({"samples":[{"atMs":0.5,"rects":[]}]})",
             R"({"samples":[{"atMs":"0","rects":[]}]})",
             R"({"samples":[{"atMs":0,"rects":[{"x":0,"y":0,"width":1,"height":1,"radius":0}]}]})",
             R"({"samples":[{"atMs":0,"rects":[{"x":0,"y":0,"width":1,"height":1,"kind":"window"}]}]})",
             R"({"samples":[{"atMs":0,"rects":[{"x":"0","y":0,"width":1,"height":1,"radius":0,"kind":"window"}]}]})",
             R"({"samples":[{"atMs":0,"rects":[{"x":0,"y":0,"width":1,"height":1,"radius":0,"kind":1}]}]})",
             R"({"samples":[{"atMs":0,"rects":[{"x":0,"y":0,"width":1,"height":1,"radius":0,"kind":"Window"}]}]})",
             R"({"samples":[{"atMs":0,"rects":[{"x":0,"y":0,"width":1,"height":1,"radius":0,"kind":"sheet"}]}]})",
             R"({"samples":[{"atMs":-1,"rects":[]}]})",
         })
        EXPECT_FALSE(CaptureLayers::fromJson(parse(json))) << json;
    EXPECT_FALSE(CaptureLayers::fromJson(QJsonValue(3)));
}

// A file may hold any number of samples; a timeline never holds more than the cap, and what
// lies beyond it is not decoded at all (not even checked).
TEST(CaptureLayers, DecodingStopsAtTheCap)
{
    QJsonArray samples;
    for (int i = 0; i < CaptureLayers::maximumSamples + 500; ++i)
        samples.append(QJsonObject{{QStringLiteral("atMs"), i}, {QStringLiteral("rects"), QJsonArray()}});
    samples.append(QStringLiteral("not a sample"));
    const auto read = CaptureLayers::fromJson(QJsonObject{{QStringLiteral("samples"), samples}});
    ASSERT_TRUE(read);
    ASSERT_EQ(read->samples.size(), CaptureLayers::maximumSamples);
    EXPECT_EQ(read->samples.last().atMs, CaptureLayers::maximumSamples - 1);
}

TEST(CaptureLayers, RectsAreEqualOnlyWhenEveryFieldIs)
{
    const CaptureLayers::Rect rect{0.1, 0.2, 0.3, 0.4, 0.01, QStringLiteral("window")};
    EXPECT_EQ(rect, rect);
    for (auto change : {+[](CaptureLayers::Rect& r) { r.x += 0.0001; }, +[](CaptureLayers::Rect& r) { r.radius = 0; },
                        +[](CaptureLayers::Rect& r) { r.kind = QStringLiteral("popup"); }}) {
        CaptureLayers::Rect other = rect;
        change(other);
        EXPECT_NE(rect, other);
    }
}

namespace {

using Rect = CaptureLayers::Rect;
using Entry = CaptureLayers::Entry;

const QString window = QStringLiteral("window");
const QString popup = QStringLiteral("popup");

QString show(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

TEST(CaptureLayersRules, RegionIsTheWindowWithItsMarginClippedToTheDisplay)
{
    const QRectF display(0, 0, 1920, 1080);
    struct Case {
        const char* what;
        QRectF window;
        QRectF display;
        double margin;
        QRectF region;
    } cases[] = {
        {"margin on every side, clipped", {100, 100, 1000, 800}, display, 200, {0, 0, 1300, 1080}},
        {"room on every side", {500, 300, 400, 300}, display, 200, {300, 100, 800, 700}},
        {"edges moved outward to whole points", {500.5, 300.25, 400, 300}, display, 200, {300, 100, 801, 701}},
        {"a smaller margin", {500, 300, 400, 300}, display, 20, {480, 280, 440, 340}},
        {"on a display to the right", {2000, 100, 800, 600}, {1920, 0, 2560, 1440}, 200, {1920, 0, 1080, 900}},
        {"more than the margin away from the display", {2200, 100, 400, 300}, display, 200, {2200, 100, 400, 300}},
        {"the grown window only touches the display", {2120, 100, 400, 300}, display, 200, {2120, 100, 400, 300}},
    };
    for (const Case& c : cases) {
        const QRectF region = CaptureLayers::region(c.window, c.display, c.margin);
        EXPECT_EQ(region, c.region) << c.what << ": " << qPrintable(show(region));
    }
    EXPECT_EQ(CaptureLayers::region(QRectF(100, 100, 1000, 800), display), QRectF(0, 0, 1300, 1080))
        << "the default margin is 200 points";
}

TEST(CaptureLayersRules, RectsAreClippedFractionsOfTheRegionRoundedToFourDecimals)
{
    const QRectF region(0, 0, 1300, 1080);
    struct Case {
        const char* what;
        Entry entry;
        std::optional<Rect> rect; // nothing: dropped
    } cases[] = {
        {"equal to the region", {region, 0, window}, Rect{0, 0, 1, 1, 0, window}},
        {"a 10-point radius in a 1300-point region", {{100, 100, 1000, 800}, 10, window},
         Rect{0.0769, 0.0926, 0.7692, 0.7407, 0.0077, window}},
        {"a pop-up radius", {{1000, 200, 160, 120}, 12, popup}, Rect{0.7692, 0.1852, 0.1231, 0.1111, 0.0092, popup}},
        {"clipped at the right edge", {{1200, 0, 400, 540}, 0, popup}, Rect{0.9231, 0, 0.0769, 0.5, 0, popup}},
        {"clipped at the top-left corner", {{-100, -100, 750, 640}, 0, window}, Rect{0, 0, 0.5, 0.5, 0, window}},
        {"overlapping by exactly 4 points", {{1296, 0, 100, 100}, 0, popup}, Rect{0.9969, 0, 0.0031, 0.0926, 0, popup}},
        {"overlapping by 3 points across", {{1297, 0, 100, 100}, 0, popup}, std::nullopt},
        {"overlapping by 3 points down", {{0, 1077, 100, 100}, 0, popup}, std::nullopt},
        {"outside the region", {{1400, 0, 100, 100}, 0, popup}, std::nullopt},
    };
    for (const Case& c : cases) {
        const QList<Rect> rects = CaptureLayers::rects({c.entry}, region);
        if (!c.rect) {
            EXPECT_TRUE(rects.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(rects.size(), 1) << c.what;
        EXPECT_EQ(rects[0], *c.rect) << c.what << ": " << rects[0].x << ' ' << rects[0].y << ' ' << rects[0].width
                                     << ' ' << rects[0].height << ' ' << rects[0].radius;
    }
}

TEST(CaptureLayersRules, RectsKeepTheOrderAndRoundHalvesAwayFromZero)
{
    // 1 / 20000 and 5 / 20000 fall on halves of the 4th decimal: they go up, 2.5 to 3 too.
    const QRectF region(0, 0, 20000, 10000);
    const QList<Rect> rects = CaptureLayers::rects(
        {{{1, 0, 5000, 5000}, 1, window}, {{0, 0, 10, 10}, 0, popup}, {{10000, 5000, 10000, 5000}, 5, popup}}, region);
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[0], (Rect{0.0001, 0, 0.25, 0.5, 0.0001, window}));
    EXPECT_EQ(rects[1], (Rect{0, 0, 0.0005, 0.001, 0, popup}));
    EXPECT_EQ(rects[2], (Rect{0.5, 0.5, 0.5, 0.5, 0.0003, popup}));

    EXPECT_TRUE(CaptureLayers::rects({{{0, 0, 10, 10}, 0, window}}, QRectF(0, 0, 0, 100)).isEmpty());
    EXPECT_TRUE(CaptureLayers::rects({{{0, 0, 10, 10}, 0, window}}, QRectF(0, 0, 100, -5)).isEmpty());
}

TEST(CaptureLayersRules, NoteAddsASampleOnlyWhenTheRectanglesChange)
{
    const Rect shared{0.1, 0.1, 0.8, 0.8, 0.0077, window};
    const Rect moved{0.2, 0.1, 0.8, 0.8, 0.0077, window};
    const Rect menu{0.85, 0.2, 0.1, 0.1, 0.0092, popup};

    struct Step {
        qint64 atMs;
        QList<Rect> rects;
        bool added;
        qint64 stamp; // of the last sample afterwards
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"the first sample is always added, also empty", {{5, {}, true, 5}}},
        {"the same rectangles twice make one sample", {{0, {shared}, true, 0}, {33, {shared}, false, 0}}},
        {"a change that only adds keeps its time", {{0, {shared}, true, 0}, {66, {shared, menu}, true, 66}}},
        {"a moved window is stamped an interval early", {{0, {shared}, true, 0}, {99, {moved}, true, 66}}},
        {"a vanished pop-up is stamped an interval early",
         {{0, {shared}, true, 0}, {33, {shared, menu}, true, 33}, {132, {shared}, true, 99}}},
        {"never before the previous sample", {{0, {shared}, true, 0}, {20, {moved}, true, 0}}},
        {"an order change is a change", {{0, {shared, menu}, true, 0}, {33, {menu, shared}, true, 33}}},
    };
    for (const Case& c : cases) {
        CaptureLayers layers;
        for (const Step& step : c.steps) {
            EXPECT_EQ(layers.note(step.atMs, step.rects), step.added) << c.what << " at " << step.atMs;
            EXPECT_EQ(layers.samples.last().atMs, step.stamp) << c.what << " at " << step.atMs;
            EXPECT_EQ(layers.samples.last().rects, step.added ? step.rects : layers.samples.last().rects);
        }
    }

    CaptureLayers early;
    early.note(0, {shared});
    EXPECT_TRUE(early.note(10, {moved}, 33));
    EXPECT_EQ(early.samples.last().atMs, 0) << "a stamp never goes below 0";
    CaptureLayers wider;
    wider.note(0, {shared});
    EXPECT_TRUE(wider.note(500, {moved}, 100));
    EXPECT_EQ(wider.samples.last().atMs, 400) << "the interval given";
}

TEST(CaptureLayersRules, NoteStopsAtTwoThousandSamples)
{
    CaptureLayers layers;
    for (int i = 0; i < CaptureLayers::maximumSamples; ++i)
        ASSERT_TRUE(layers.note(i * 33, {Rect{0, 0, (i % 2) ? 0.5 : 1.0, 1, 0, window}}));
    EXPECT_EQ(layers.samples.size(), 2000);
    EXPECT_FALSE(layers.note(70'000, {Rect{0, 0, 0.25, 1, 0, window}}));
    EXPECT_FALSE(layers.note(70'033, {}));
    EXPECT_EQ(layers.samples.size(), 2000);
}

TEST(CaptureLayersRules, ANotedTimelineHasItsJsonForm)
{
    const QRectF region(0, 0, 1300, 1080);
    CaptureLayers layers;
    layers.note(0, CaptureLayers::rects({{{100, 100, 1000, 800}, 10, window}}, region));
    layers.note(250, CaptureLayers::rects({{{100, 100, 1000, 800}, 10, window}, {{1080, 120, 160, 120}, 12, popup}},
                                          region));
    const QJsonObject expected = QJsonDocument::fromJson(R"({"samples":[
        {"atMs":0,"rects":[{"x":0.0769,"y":0.0926,"width":0.7692,"height":0.7407,"radius":0.0077,"kind":"window"}]},
        {"atMs":250,"rects":[{"x":0.0769,"y":0.0926,"width":0.7692,"height":0.7407,"radius":0.0077,"kind":"window"},
                             {"x":0.8308,"y":0.1111,"width":0.1231,"height":0.1111,"radius":0.0092,"kind":"popup"}]}]})")
                                     .object();
    EXPECT_EQ(layers.payload(), expected);
    EXPECT_EQ(QJsonDocument(layers.payload()).toJson(QJsonDocument::Compact).count("0.0769"), 2)
        << "four decimals, without float noise";
    EXPECT_EQ(CaptureLayers::fromJson(layers.payload()), layers);
}

} // namespace kavo
