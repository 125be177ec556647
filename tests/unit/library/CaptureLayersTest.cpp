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

} // namespace kavo
