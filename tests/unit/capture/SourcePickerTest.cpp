#include "Kavo/capture/SourcePicker.h"
#include "fakes/FakeContentPicker.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QUuid>
#include <QWidget>
#include <gtest/gtest.h>

#include <thread>

namespace kavo {

namespace {

using test::FakeContentPicker;

ContentPicker::Picked display(double width, double height, double scale = 1)
{
    return {ContentFilter::forDisplay(5, QRectF(0, 0, width, height)), scale, {}, {5}};
}

ContentPicker::Picked window(double width, double height)
{
    return {ContentFilter::forWindow(77, QRectF(40, 30, width, height)), 1, {77}, {}};
}

// Lets queued answers arrive.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class SourcePickerTest : public ::testing::Test {
protected:
    SourcePickerTest()
    {
        picker.selected = [this](const CaptureSource& source) { sources.append(source); };
        picker.canceled = [this] { ++cancellations; };
        picker.failed = [this] { ++failures; };
    }

    int answers() const { return int(sources.size()) + cancellations + failures; }

    FakeContentPicker system;
    SourcePicker picker{system};
    QList<CaptureSource> sources;
    int cancellations = 0;
    int failures = 0;
};

} // namespace

TEST_F(SourcePickerTest, PresentsWindowsAndDisplaysWithoutTheApplicationsOwnWindowsButTheDemo)
{
    QWidget main;
    main.setObjectName(QStringLiteral("main"));
    QWidget demo;
    demo.setObjectName(QStringLiteral("demo"));
    QWidget unnamed;
    QWidget neverShown;
    main.show();
    demo.show();
    unnamed.show();

    EXPECT_FALSE(picker.accepting());
    picker.present();
    EXPECT_TRUE(picker.accepting());
    ASSERT_EQ(system.presentations.size(), 1);
    const ContentPicker::Configuration& configuration = system.presentations[0];
    EXPECT_EQ(int(configuration.allowedModes), 17);
    EXPECT_FALSE(configuration.allowsChangingSelectedContent);
    EXPECT_EQ(configuration.maximumStreamCount, 1);
    EXPECT_TRUE(configuration.excludedWindows.contains(std::uint32_t(main.winId())));
    EXPECT_TRUE(configuration.excludedWindows.contains(std::uint32_t(unnamed.winId())));
    EXPECT_FALSE(configuration.excludedWindows.contains(std::uint32_t(demo.winId())));
    EXPECT_EQ(configuration.excludedWindows.size(), 2) << "a widget never shown has no window to leave out";
}

TEST_F(SourcePickerTest, APickedDisplayOrWindowBecomesASourceOfFittedEvenPixels)
{
    struct Case {
        ContentPicker::Picked content;
        const char* title;
        int width;
        int height;
    };
    const Case cases[] = {
        {display(1920, 1080, 2), "Selected display (includes other visible apps)", 2560, 1440},
        {display(1512, 982, 2), "Selected display (includes other visible apps)", 2216, 1440},
        {display(1920, 1080), "Selected display (includes other visible apps)", 1920, 1080},
        {window(801, 601), "Selected window", 800, 600},
    };
    for (const Case& c : cases) {
        picker.present();
        system.pick(c.content);
        EXPECT_TRUE(sources.isEmpty()) << "the answer arrives on a later turn";
        settle();
        ASSERT_EQ(sources.size(), 1) << c.title;
        const CaptureSource& source = sources.takeFirst();
        EXPECT_EQ(source.title, QLatin1String(c.title));
        EXPECT_EQ(source.width, c.width);
        EXPECT_EQ(source.height, c.height);
        EXPECT_EQ(source.filter, c.content.filter);
        EXPECT_EQ(source.windowIDs, c.content.windowIDs);
        EXPECT_EQ(source.displayIDs, c.content.displayIDs);
        EXPECT_EQ(source.id.size(), 36);
        EXPECT_EQ(source.id, source.id.toUpper());
        EXPECT_FALSE(QUuid::fromString(source.id).isNull());
        EXPECT_FALSE(picker.accepting());
    }
}

TEST_F(SourcePickerTest, EachPickGetsAFreshId)
{
    picker.present();
    system.pick(window(400, 300));
    settle();
    picker.present();
    system.pick(window(400, 300));
    settle();
    ASSERT_EQ(sources.size(), 2);
    EXPECT_NE(sources[0].id, sources[1].id);
}

TEST_F(SourcePickerTest, ContentWithoutAUsableSizeFails)
{
    for (const auto& content : {display(0, 0), display(1920, 0), window(1, 1), window(std::nan(""), 10)}) {
        picker.present();
        system.pick(content);
        settle();
    }
    EXPECT_TRUE(sources.isEmpty());
    EXPECT_EQ(failures, 4);
}

TEST_F(SourcePickerTest, OnlyTheFirstAnswerOfAPresentationCounts)
{
    picker.present();
    system.pick(window(400, 300));
    system.pick(display(1920, 1080));
    system.cancel();
    system.fail();
    settle();
    EXPECT_EQ(sources.size(), 1);
    EXPECT_EQ(answers(), 1);

    // Presenting twice before an answer still gives one answer.
    picker.present();
    picker.present();
    system.cancel();
    system.cancel();
    settle();
    EXPECT_EQ(cancellations, 1);
    EXPECT_EQ(answers(), 2);
}

TEST_F(SourcePickerTest, AnswersForAStreamAreIgnoredAndThePickerKeepsWaiting)
{
    picker.present();
    system.pick(window(400, 300), /*forStream=*/true);
    system.cancel(/*forStream=*/true);
    settle();
    EXPECT_EQ(answers(), 0);
    EXPECT_TRUE(picker.accepting());

    system.cancel();
    settle();
    EXPECT_EQ(cancellations, 1);
}

TEST_F(SourcePickerTest, AnswersWhileIdleReachNobody)
{
    system.pick(window(400, 300));
    system.cancel();
    system.fail();
    settle();
    EXPECT_EQ(answers(), 0);

    picker.present();
    system.fail();
    settle();
    EXPECT_EQ(failures, 1);
}

TEST_F(SourcePickerTest, AnAnswerFromAnotherThreadIsHandledOnThisOne)
{
    picker.present();
    std::thread::id calledOn;
    picker.selected = [&](const CaptureSource&) { calledOn = std::this_thread::get_id(); };
    std::thread([this] { system.pick(window(400, 300)); }).join();
    ASSERT_TRUE(test::spinUntil([&] { return calledOn != std::thread::id(); }));
    EXPECT_EQ(calledOn, std::this_thread::get_id());
}

} // namespace kavo
