#include "MainViewFixture.h"

#include "Kavo/ui/main/SourceRow.h"

#include <QSignalSpy>

namespace kavo::test {
namespace {

const QString dash = QStringLiteral(" \u2014 ");

TEST(StudioViewNamesTest, sourceName)
{
    struct Case {
        const char* name;
        std::optional<CaptureSource> source;
        QString expected;
    };
    const Case cases[] = {
        {"nothing selected", std::nullopt, QStringLiteral("this source")},
        {"a display by its number", displaySource(QStringLiteral("display-2")), QStringLiteral("Display 2")},
        {"a window by its application", windowSource(QStringLiteral("window-4"), "Notes" + dash + "Groceries"), QStringLiteral("Notes")},
        {"a title without the separator whole", windowSource(QStringLiteral("window-4"), QStringLiteral("Editor")), QStringLiteral("Editor")},
        {"a hyphen is no separator", windowSource(QStringLiteral("window-4"), QStringLiteral("Mail - Inbox")), QStringLiteral("Mail - Inbox")},
        {"an empty first piece is kept", windowSource(QStringLiteral("window-4"), dash + "Untitled"), QString()},
        {"a display from the picker keeps its full title",
         windowSource(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"), QStringLiteral("Selected display (includes other visible apps)")),
         QStringLiteral("Selected display (includes other visible apps)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StudioView::sourceName(c.source), c.expected) << c.name;
}

TEST(StudioViewNamesTest, rowParts)
{
    struct Case {
        const char* name;
        CaptureSource source;
        QString title, subtitle;
    };
    const Case cases[] = {
        {"display", displaySource(QStringLiteral("display-2")), QStringLiteral("Display 2"), QStringLiteral("Everything on this screen")},
        {"application above window", windowSource("window-1", "Notes" + dash + "Groceries"), QStringLiteral("Notes"), QStringLiteral("Groceries")},
        {"no separator", windowSource("window-1", QStringLiteral("Editor")), QStringLiteral("Editor"), QStringLiteral("Window")},
        {"two separators", windowSource("window-1", "A" + dash + "B" + dash + "C"), QStringLiteral("A"), "B" + dash + "C"},
        {"empty pieces kept", windowSource("window-1", dash + dash), QString(), dash},
        {"hyphen", windowSource("window-1", QStringLiteral("Mail - Inbox")), QStringLiteral("Mail - Inbox"), QStringLiteral("Window")},
        {"picked display is a window",
         windowSource(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"), QStringLiteral("Selected display (includes other visible apps)")),
         QStringLiteral("Selected display (includes other visible apps)"), QStringLiteral("Window")},
    };
    for (const Case& c : cases) {
        const auto [title, subtitle] = SourceRow::parts(c.source);
        EXPECT_EQ(title, c.title) << c.name;
        EXPECT_EQ(subtitle, c.subtitle) << c.name;
    }
}

TEST(StudioViewNamesTest, windowsAndDisplaysByIdAlone)
{
    const QList<CaptureSource> sources = {
        displaySource(QStringLiteral("display-1")),
        windowSource(QStringLiteral("window-9"), QStringLiteral("Editor")),
        windowSource(QStringLiteral("AB12"), QStringLiteral("Selected display (includes other visible apps)")),
        displaySource(QStringLiteral("display-3")),
    };
    const QList<CaptureSource> windows = StudioView::windows(sources);
    const QList<CaptureSource> displays = StudioView::displays(sources);
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].id, QStringLiteral("window-9"));
    EXPECT_EQ(windows[1].id, QStringLiteral("AB12"));
    ASSERT_EQ(displays.size(), 2);
    EXPECT_EQ(displays[0].id, QStringLiteral("display-1"));
    EXPECT_EQ(displays[1].id, QStringLiteral("display-3"));
}

class StudioViewSyncTest : public MainViewTest {};

// The view's sync reads the model only: after a change of any bound property it writes
// nothing back.
TEST_F(StudioViewSyncTest, modelChangesCallNoSetter)
{
    view().show();
    settle();
    int writes = 0;
    QObject::connect(&studio(), &Studio::objectWillChange, [&] { ++writes; });
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"server", [&] { studio().setServer(QStringLiteral("http://127.0.0.1:9/x")); }},
        {"code", [&] { studio().setCode(QStringLiteral("12-34")); }},
        {"selection", [&] { studio().setSelection(QStringLiteral("window-2")); }},
        {"sources", [&] { studio().setSources({windowSource("window-5", "Mail" + dash + "Inbox")}); }},
        {"stale selection", [&] { studio().setSelection(QStringLiteral("window-2")); }},
        {"busy", [&] { studio().setBusy(true); }},
        {"not busy", [&] { studio().setBusy(false); }},
        {"paired", [&] { studio().setPaired(true); }},
        {"connected", [&] { studio().setConnected(true); }},
        {"recording", [&] { studio().setRecording(true); }},
        {"manual", [&] { studio().setManual(true); }},
        {"uploading", [&] { studio().setUploading(true); }},
        {"status", [&] { studio().setStatus(QStringLiteral("Uploading 40%")); }},
        {"update", [&] { studio().setUpdate(UpdateDecision::required(QStringLiteral("9.0"))); }},
        {"recent", [&] { studio().setRecent({}); }},
        {"unpaired", [&] { studio().setPaired(false); }},
        {"disconnected", [&] { studio().setConnected(false); }},
    };
    for (const Change& change : changes) {
        change.apply();
        // The model's own tasks may write later; the view's sync itself must not.
        const int made = writes;
        view().syncNow();
        EXPECT_EQ(writes, made) << change.name;
        settle();
    }
}

TEST_F(StudioViewSyncTest, manyChangesInOneTurnSyncOnce)
{
    view();
    settle();
    int syncs = 0;
    view().onSync(&view(), [&] { ++syncs; });
    settle();
    syncs = 0;
    studio().setBusy(true);
    studio().setStatus(QStringLiteral("one"));
    studio().setStatus(QStringLiteral("two"));
    studio().setCode(QStringLiteral("x"));
    settle();
    EXPECT_EQ(syncs, 1);
}

TEST_F(StudioViewSyncTest, placesAreFilledForEachNewView)
{
    int built = 0;
    StudioPlaces places;
    places.previewStage = [&](StudioView& view) {
        ++built;
        EXPECT_EQ(&view.studio(), &studio());
        return new QWidget;
    };
    StudioView first(studio(), nullptr, places);
    StudioView second(studio(), nullptr, places);
    EXPECT_EQ(built, 2);
}

} // namespace
} // namespace kavo::test
