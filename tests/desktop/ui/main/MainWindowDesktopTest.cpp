// The main window as a user meets it on the test desktop: a real model paired with the
// service stand-in over real HTTP, the test programs' windows as sources, driven by mouse and
// keys, checked by what the window shows.
#include "MainWindowDesktopFixture.h"

#include "Kavo/ui/main/AccountCard.h"
#include "Kavo/ui/main/ActionCard.h"
#include "Kavo/ui/main/IconButton.h"
#include "Kavo/ui/main/MainPane.h"
#include "Kavo/ui/main/PaleField.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/StatusLine.h"

#include <QLabel>
#include <QScrollArea>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

QString statusText(StudioView& view)
{
    return view.pane().statusLine().label().text();
}

TEST_F(MainWindowDesktopTest, UnpairedToSharedAndBack)
{
    const QString notes = openSource(QStringLiteral("Notes"));
    MainWindow& main = openWindow();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Kavo"));
    EXPECT_EQ(main.objectName(), QStringLiteral("main"));
    QTest::mouseClick(row(notes), Qt::LeftButton);
    ASSERT_EQ(studio->selection(), notes);

    ActionCard& card = view().pane().actionCard();
    AccountCard& account = sidebar().accountCard();
    ASSERT_TRUE(shows([&] { return card.shareButton().title().startsWith(QStringLiteral("Share ")); }));
    EXPECT_FALSE(card.shareButton().isEnabled());
    EXPECT_EQ(statusText(view()),
              QStringLiteral("Enter the one-time code from your agent or the console, or open the setup link."));

    QTest::mouseClick(&account.codeField(), Qt::LeftButton);
    QTest::keyClicks(&account.codeField(), service.issuePairingCode().code);
    ASSERT_TRUE(shows([&] { return card.shareButton().isEnabled(); }));
    EXPECT_FALSE(card.recordButton().isEnabled());

    // The stand-in holds the pairing answer: the window says it is connecting meanwhile.
    service.script(QStringLiteral("pair"), {.delay = 1500ms, .times = 1});
    QTest::mouseClick(&card.shareButton(), Qt::LeftButton);
    ASSERT_TRUE(shows([&] { return card.shareButton().title() == QStringLiteral("Connecting\u2026"); }));
    EXPECT_FALSE(card.shareButton().isEnabled());
    EXPECT_FALSE(card.recordButton().isEnabled());
    EXPECT_EQ(statusText(view()), QStringLiteral("Working\u2026"));
    EXPECT_FALSE(account.serverField().isEnabled());

    ASSERT_TRUE(shows([&] { return !card.stopButton().isHidden(); }, 30s)) << qPrintable(studio->status());
    EXPECT_EQ(view().pane().pageTitle().text(), QStringLiteral("Shared with your agent until you stop"));
    EXPECT_EQ(card.stopButton().title(), QStringLiteral("Stop sharing"));
    EXPECT_TRUE(card.shareButton().isHidden());
    EXPECT_FALSE(account.showsForm());
    EXPECT_EQ(account.stateTitle(), QStringLiteral("Connected"));
    EXPECT_EQ(account.hostLine(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(sidebar().refreshButton().isEnabled());
    EXPECT_FALSE(sidebar().sourceList().isEnabled());
    EXPECT_FALSE(sidebar().pickerButton().isEnabled());
    EXPECT_EQ(statusText(view()), QStringLiteral("Connected. Your agent can record ") + view().sourceName()
                                      + QStringLiteral(" whenever it needs to."));

    QTest::mouseClick(&card.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(shows([&] { return !card.shareButton().isHidden() && card.shareButton().isEnabled(); }, 30s));
    EXPECT_EQ(view().pane().pageTitle().text(), QStringLiteral("Record a window"));
    EXPECT_EQ(account.stateTitle(), QStringLiteral("Paired, not shared"));
    EXPECT_EQ(statusText(view()), QStringLiteral("Disconnected. Local videos remain on this computer."));
    EXPECT_TRUE(sidebar().sourceList().isEnabled());
}

} // namespace
} // namespace kavo::test
