#include "MainViewFixture.h"

#include "Kavo/ui/main/AccountCard.h"
#include "Kavo/ui/main/IconButton.h"
#include "Kavo/ui/main/PaleField.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/SourceRow.h"
#include "Kavo/ui/main/StatusMark.h"
#include "Kavo/ui/main/StudioSidebar.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>

namespace kavo::test {
namespace {

class StudioSidebarTest : public MainViewTest {};

TEST_F(StudioSidebarTest, enabledMatrix)
{
    struct Case {
        bool connected, busy, recording;
        bool refresh, list, picker;
    };
    const Case cases[] = {
        {false, false, false, true, true, true},  {true, false, false, false, false, false},
        {false, true, false, false, false, false}, {false, false, true, true, false, false},
        {true, false, true, false, false, false},  {false, true, true, false, false, false},
    };
    StudioSidebar& sidebar = view().sidebar();
    for (const Case& c : cases) {
        studio().setConnected(c.connected);
        studio().setBusy(c.busy);
        studio().setRecording(c.recording);
        settle();
        const std::string state = std::to_string(c.connected) + std::to_string(c.busy) + std::to_string(c.recording);
        EXPECT_EQ(sidebar.refreshButton().isEnabled(), c.refresh) << state;
        EXPECT_EQ(sidebar.sourceList().isEnabled(), c.list) << state;
        EXPECT_EQ(sidebar.pickerButton().isEnabled(), c.picker) << state;
    }
}

TEST_F(StudioSidebarTest, captionsFollowTheList)
{
    struct Case {
        const char* name;
        QList<CaptureSource> sources;
        bool empty, windows, displays;
        int rows;
    };
    const Case cases[] = {
        {"empty", {}, true, false, false, 0},
        {"displays only", {displaySource("display-1"), displaySource("display-2")}, false, false, true, 2},
        {"windows only", {windowSource("window-1", "Editor")}, false, true, false, 1},
        {"both", {windowSource("window-1", "Editor"), windowSource("w", "Picked"), displaySource("display-4")}, false, true, true, 3},
    };
    StudioSidebar& sidebar = view().sidebar();
    view().show();
    for (const Case& c : cases) {
        studio().setSources(c.sources);
        settle();
        EXPECT_EQ(sidebar.emptyNote().isVisible(), c.empty) << c.name;
        EXPECT_EQ(sidebar.windowsCaption().isVisible(), c.windows) << c.name;
        EXPECT_EQ(sidebar.displaysCaption().isVisible(), c.displays) << c.name;
        EXPECT_EQ(sidebar.rows().size(), c.rows) << c.name;
    }
    EXPECT_EQ(sidebar.emptyNote().toolTip(), QStringLiteral("Refresh, or choose a window with the system picker."));
}

TEST_F(StudioSidebarTest, clickWritesTheSelectionEvenWhenSelected)
{
    view().show();
    settle();
    int writes = 0;
    QObject::connect(&studio(), &Studio::selectionChanged, [&] { ++writes; });
    SourceRow* editor = view().sidebar().rows().at(1);
    QTest::mouseClick(editor, Qt::LeftButton);
    EXPECT_EQ(studio().selection(), QStringLiteral("window-2"));
    settle();
    EXPECT_TRUE(editor->selected());
    QTest::mouseClick(editor, Qt::LeftButton);
    EXPECT_EQ(writes, 2);
}

TEST_F(StudioSidebarTest, footerAndNames)
{
    StudioSidebar& sidebar = view().sidebar();
    EXPECT_EQ(sidebar.versionLabel().text(), Studio::appVersion() + QStringLiteral(" beta"));
    EXPECT_EQ(sidebar.refreshButton().accessibleName(), QStringLiteral("Refresh"));
    EXPECT_EQ(sidebar.refreshButton().toolTip(), QStringLiteral("Refresh the list"));
    EXPECT_EQ(sidebar.pickerButton().accessibleName(), QStringLiteral("Choose window or display"));
    EXPECT_EQ(sidebar.pickerButton().title(), QStringLiteral("Choose another window\u2026"));
    EXPECT_EQ(sidebar.sourceList().accessibleName(), QStringLiteral("Sources"));
    EXPECT_EQ(sidebar.rows().at(0)->accessibleName(), QStringLiteral("Notes \u2014 Groceries"));
}

class AccountCardTest : public MainViewTest {};

TEST(AccountCardFaceTest, hostOrRaw)
{
    struct Case {
        const char* server;
        const char* shown;
    };
    const Case cases[] = {
        {"https://kavo.example:8443/base/path", "kavo.example"},
        {"http://127.0.0.1:9999", "127.0.0.1"},
        {"kavo.example", "kavo.example"},
        {"localhost:8080", "localhost:8080"},
        {"", ""},
        {"not a url at all", "not a url at all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccountCard::hostOrRaw(QString::fromUtf8(c.server)), QString::fromUtf8(c.shown)) << c.server;
}

TEST(AccountCardFaceTest, stateFace)
{
    struct Case {
        bool connected, recording;
        const char* title;
        QColor halo, dot;
    };
    const Case cases[] = {
        {false, false, "Paired, not shared", Theme::muted(), Theme::faint()},
        {true, false, "Connected", Theme::ready(), Theme::ready()},
        {true, true, "Recording", Theme::recording(), Theme::recording()},
        {false, true, "Recording", Theme::recording(), Theme::recording()},
    };
    for (const Case& c : cases) {
        const AccountCard::Face face = AccountCard::face(c.connected, c.recording);
        EXPECT_EQ(face.title, QString::fromUtf8(c.title));
        EXPECT_EQ(face.halo, c.halo);
        EXPECT_EQ(face.dot, c.dot);
    }
}

TEST_F(AccountCardTest, formFollowsTheModelAndWritesWhatIsTyped)
{
    view().show();
    AccountCard& card = view().sidebar().accountCard();
    settle();
    ASSERT_TRUE(card.showsForm());
    EXPECT_EQ(card.serverField().text(), studio().server());
    EXPECT_EQ(card.codeField().echoMode(), QLineEdit::Password);

    card.codeField().setFocus();
    QTest::keyClicks(&card.codeField(), QStringLiteral("42"));
    EXPECT_EQ(studio().code(), QStringLiteral("42"));
    QTest::keyClick(&card.codeField(), Qt::Key_Backspace);
    QTest::keyClick(&card.codeField(), Qt::Key_Backspace);
    EXPECT_EQ(studio().code(), QString());

    // A code from a link shows at once; the field keeps its caret when the text is the same.
    studio().setServer(QStringLiteral("https://other.example"));
    settle();
    EXPECT_EQ(card.serverField().text(), QStringLiteral("https://other.example"));

    studio().setBusy(true);
    settle();
    EXPECT_TRUE(card.showsForm());
    EXPECT_FALSE(card.serverField().isEnabled());
    EXPECT_FALSE(card.codeField().isEnabled());

    studio().setBusy(false);
    studio().setPaired(true);
    settle();
    EXPECT_FALSE(card.showsForm());
    EXPECT_EQ(card.stateTitle(), QStringLiteral("Paired, not shared"));
    EXPECT_EQ(card.hostLine(), QStringLiteral("other.example"));

    studio().setPaired(false);
    settle();
    EXPECT_TRUE(card.showsForm());
    EXPECT_TRUE(card.serverField().isEnabled());
}

} // namespace
} // namespace kavo::test
