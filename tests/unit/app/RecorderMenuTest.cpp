#include "Kavo/app/RecorderMenu.h"

#include "support/RunTask.h"
#include "unit/model/ModelFixture.h"

#include <QAction>

namespace kavo::test {
namespace {

using Kind = RecorderMenu::Kind;
using Item = RecorderMenu::Item;

const QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);

TEST(RecorderMenuTime, CountsWholeSecondsFromTheFirstFrame)
{
    struct Case {
        std::optional<qint64> startedSecondsAgo;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, "0:00"}, {0, "0:00"}, {-5, "0:00"}, {65, "1:05"}, {3725, "62:05"}, {59, "0:59"},
    };
    for (const Case& c : cases) {
        std::optional<QDateTime> started;
        if (c.startedSecondsAgo)
            started = now.addSecs(-*c.startedSecondsAgo).addMSecs(-400);
        if (c.startedSecondsAgo && *c.startedSecondsAgo < 0)
            started = now.addSecs(-*c.startedSecondsAgo);
        EXPECT_EQ(RecorderMenu::runningTime(started, now), QString::fromLatin1(c.text));
    }
}

class RecorderMenuTest : public ModelTest {};

TEST_F(RecorderMenuTest, ItemsPerState)
{
    struct Case {
        const char* name;
        bool connected;
        bool recording;
        bool manual;
        QList<Item> items;
    };
    const QString status = QStringLiteral("A & B");
    const Item statusItem{Kind::status, QStringLiteral("A && B"), false};
    const Item showBar{Kind::showBar, QStringLiteral("Show floating bar"), true};
    const Item library{Kind::openLibrary, QStringLiteral("Open library"), true};
    const Item separator{Kind::separator, QString(), false};
    const Item quit{Kind::quit, QStringLiteral("Quit Kavo"), true};
    const Item time{Kind::time, QStringLiteral("0:00"), false};
    const Item source{Kind::source, QStringLiteral("Editor && notes"), false};
    const Case cases[] = {
        {"idle", false, false, false,
         {statusItem, showBar, library, {Kind::stop, QStringLiteral("Stop sharing"), false}, separator, quit}},
        {"connected", true, false, false,
         {statusItem, showBar, library, {Kind::stop, QStringLiteral("Stop sharing"), true}, separator, quit}},
        {"agent recording", true, true, false,
         {statusItem, time, source, showBar, library, {Kind::stop, QStringLiteral("Stop sharing"), true}, separator,
          quit}},
        {"recording by hand", false, true, true,
         {statusItem, time, source, showBar, library, {Kind::stop, QStringLiteral("Stop and upload"), true},
          separator, quit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studio().setStatus(status);
        studio().setRecordingSource(QStringLiteral("Editor & notes"));
        studio().setConnected(c.connected);
        studio().setRecording(c.recording);
        studio().setManual(c.manual);
        EXPECT_EQ(RecorderMenu::items(studio(), now), c.items);
    }
}

TEST_F(RecorderMenuTest, TheMenuFollowsTheModelLive)
{
    int libraries = 0;
    int quits = 0;
    RecorderMenu menu(studio(), {[&] { ++libraries; }, [&] { ++quits; }});
    const QList<QAction*> actions = menu.menu().actions();
    ASSERT_EQ(actions.size(), 8);
    QAction* status = actions.at(0);
    QAction* time = actions.at(1);
    QAction* stop = actions.at(5);

    EXPECT_FALSE(time->isVisible());
    EXPECT_FALSE(stop->isEnabled());
    studio().setStatus(QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(status->text(), QStringLiteral("Tom && Jerry"));
    EXPECT_FALSE(status->isEnabled());

    studio().setRecording(true);
    studio().setManual(true);
    EXPECT_TRUE(time->isVisible());
    EXPECT_EQ(stop->text(), QStringLiteral("Stop and upload"));
    EXPECT_TRUE(stop->isEnabled());

    actions.at(4)->trigger();
    actions.at(7)->trigger();
    EXPECT_EQ(libraries, 1);
    EXPECT_EQ(quits, 1);

    studio().hideBar();
    actions.at(3)->trigger();
    EXPECT_TRUE(studio().showHUD());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->calls.last(), QStringLiteral("show"));
}

TEST_F(RecorderMenuTest, StopReadsManualWhenItRuns)
{
    QByteArray standardError;
    studio().writeStandardError = [&](const QByteArray& line) { standardError += line; };
    studio().setConnected(true);
    studio().setManual(true);
    RecorderMenu menu(studio(), {});
    QAction* stop = menu.menu().actions().at(5);
    EXPECT_EQ(stop->text(), QStringLiteral("Stop and upload"));
    // The recording by hand ended between the menu's build and the click: the click stops
    // sharing instead.
    studio().setManual(false);
    stop->trigger();
    ASSERT_TRUE(spinUntil([&] { return standardError.contains("kavo: disconnected: "); }));
    ASSERT_TRUE(spinUntil([&] { return !studio().disconnecting; }));
    EXPECT_EQ(studio().status(), Studio::disconnectedMessage);
    EXPECT_EQ(stop->text(), QStringLiteral("Stop sharing"));
    EXPECT_FALSE(stop->isEnabled());
}

} // namespace
} // namespace kavo::test
