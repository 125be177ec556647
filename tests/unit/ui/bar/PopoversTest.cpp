#include "BarFixture.h"

#include "Kavo/platform/UserDefaults.h"
#include "Kavo/ui/bar/AccountPopover.h"
#include "Kavo/ui/bar/BarChip.h"
#include "Kavo/ui/bar/BarPopup.h"
#include "Kavo/ui/bar/ConsoleLink.h"
#include "Kavo/ui/bar/FloatingBarView.h"
#include "Kavo/ui/bar/SourcesPopover.h"

#include "fakes/FakeUrlHandler.h"
#include "support/RunTask.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace kavo::test {

namespace {

const CaptureSource editor = sourceOf(QStringLiteral("window-7"), QStringLiteral("Editor \u2014 notes.txt"));
const CaptureSource terminal = sourceOf(QStringLiteral("window-8"), QStringLiteral("Files"));
const CaptureSource display = sourceOf(QStringLiteral("display-1"), QStringLiteral("Entire display 1 (includes other visible apps)"));

QStringList texts(const QWidget& root)
{
    QStringList found;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (!label->text().isEmpty() && !label->isHidden())
            found << label->text();
    return found;
}

} // namespace

class SourcesPopoverTest : public BarTest {
protected:
    SourcesPopover& open()
    {
        panel().show();
        QTest::mouseClick(&panel().view().sourceChip(), Qt::LeftButton);
        EXPECT_TRUE(panel().view().sourcesOpen());
        return static_cast<SourcesPopover&>(panel().view().sourcesPopup().content());
    }
};

TEST_F(SourcesPopoverTest, TheListShowsCaptionsOnlyForWhatIsListed)
{
    const struct {
        const char* name;
        QList<CaptureSource> sources;
        QStringList captions;
        int rows;
    } cases[] = {
        {"none", {}, {QStringLiteral("No windows listed")}, 0},
        {"displays only", {display}, {QStringLiteral("Displays")}, 1},
        {"both", {editor, display, terminal}, {QStringLiteral("Windows"), QStringLiteral("Displays")}, 3},
    };
    SourcesPopover& popover = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        studio().setSources(c.sources);
        ASSERT_TRUE(spinUntil([&] { return popover.rows().size() == c.rows; }));
        QStringList captions = texts(popover);
        captions.removeAll(QStringLiteral("What to record"));
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(popover.pickerButton().accessibleName(), QStringLiteral("Choose window or display"));
        EXPECT_EQ(popover.refreshButton().toolTip(), QStringLiteral("Refresh"));
    }
}

TEST_F(SourcesPopoverTest, ChoosingARowSelectsItClosesThePopOverAndRebuildsTheList)
{
    studio().setSources({editor, terminal, display});
    studio().setSelection(editor.id);
    SourcesPopover& popover = open();
    ASSERT_EQ(popover.rows().size(), 3);
    QAbstractButton* row = popover.rows().at(1);
    EXPECT_EQ(row->accessibleName(), terminal.title);
    // The choice rebuilds the very list the row is in.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(studio().selection(), terminal.id);
    EXPECT_FALSE(panel().view().sourcesOpen());
    ASSERT_TRUE(spinUntil([&] { return !popover.rows().isEmpty() && popover.rows().at(1) != row; }));
    EXPECT_EQ(panel().view().sourceChip().text(), QStringLiteral("Files"));
}

TEST_F(SourcesPopoverTest, ThePickerClosesThePopOverFirst)
{
    studio().setSources({editor});
    SourcesPopover& popover = open();
    QTest::mouseClick(&popover.pickerButton(), Qt::LeftButton);
    EXPECT_FALSE(panel().view().sourcesOpen());
    EXPECT_TRUE(studio().sources().isEmpty()) << "the model cleared the list for the picker";
    EXPECT_EQ(picker.presentations.size(), 1);
    ASSERT_TRUE(spinUntil([&] { return popover.rows().isEmpty(); }));
}

TEST_F(SourcesPopoverTest, TheChipIsDisabledWhileRecordingAndClosesAnOpenList)
{
    open();
    studio().setRecording(true);
    EXPECT_FALSE(panel().view().sourceChip().isEnabled());
    EXPECT_FALSE(panel().view().sourcesOpen());
    QTest::mouseClick(&panel().view().sourceChip(), Qt::LeftButton);
    EXPECT_FALSE(panel().view().sourcesOpen());
}

class AccountPopoverTest : public BarTest {
protected:
    AccountPopover& open()
    {
        panel().show();
        QTest::mouseClick(&panel().view().accountChip(), Qt::LeftButton);
        EXPECT_TRUE(panel().view().accountOpen());
        return static_cast<AccountPopover&>(panel().view().accountPopup().content());
    }
};

TEST_F(AccountPopoverTest, TheFormFollowsPairedAndTheHeightFollowsTheForm)
{
    AccountPopover& popover = open();
    BarPopup& popup = panel().view().accountPopup();
    EXPECT_TRUE(popover.isAncestorOf(&popover.pairingForm()));
    EXPECT_FALSE(popover.isAncestorOf(&popover.pairedForm()));
    EXPECT_EQ(popup.width(), 300);
    const int pairingHeight = popup.height();

    studio().setPaired(true);
    EXPECT_TRUE(popover.isAncestorOf(&popover.pairedForm()));
    EXPECT_FALSE(popover.isAncestorOf(&popover.pairingForm()));
    EXPECT_TRUE(spinUntil([&] { return popup.height() != pairingHeight; }));
    EXPECT_EQ(popup.height(), popover.heightForWidth(300));

    studio().setPaired(false);
    EXPECT_TRUE(spinUntil([&] { return popup.height() == pairingHeight; }));
}

TEST_F(AccountPopoverTest, ThePairedFormTellsTheConnectionState)
{
    studio().setSources({editor, display});
    studio().setSelection(editor.id);
    studio().setPaired(true);
    AccountPopover& popover = open();
    const struct {
        bool connected, recording;
        QString title;
        QString sentence;
    } cases[] = {
        {true, false, QStringLiteral("Connected"),
         QStringLiteral("Your agent can record Editor whenever it needs to. Change the source in the bar; disconnect in Settings.")},
        {false, false, QStringLiteral("Reconnecting…"),
         QStringLiteral("Reconnecting to your agent. If this takes long, check your network or open Settings.")},
        {false, true, QStringLiteral("Recording"),
         QStringLiteral("Reconnecting to your agent. If this takes long, check your network or open Settings.")},
    };
    for (const auto& c : cases) {
        studio().setConnected(c.connected);
        studio().setRecording(c.recording);
        EXPECT_EQ(popover.title().text(), c.title);
        EXPECT_EQ(popover.sentence().text(), c.sentence);
    }
    const struct {
        QString server;
        QString host;
    } hosts[] = {
        {QStringLiteral("https://kavo.example/"), QStringLiteral("kavo.example")},
        {QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("not a url"), QStringLiteral("not a url")},
        {QStringLiteral("https://exa mple.com"), QStringLiteral("https://exa mple.com")},
        {QStringLiteral("<b>bold</b>"), QStringLiteral("<b>bold</b>")},
    };
    for (const auto& h : hosts) {
        studio().setServer(h.server);
        EXPECT_EQ(popover.host().text(), h.host);
    }
}

TEST_F(AccountPopoverTest, FieldsWriteTheModelAndKeepTheirCursor)
{
    AccountPopover& popover = open();
    QLineEdit& server = popover.serverField();
    server.clear();
    QTest::keyClicks(&server, QStringLiteral("https://a.example"));
    EXPECT_EQ(studio().server(), QStringLiteral("https://a.example"));
    server.setCursorPosition(3);
    studio().setServer(studio().server());
    EXPECT_EQ(server.cursorPosition(), 3) << "the same text is not written back";
    studio().setServer(QStringLiteral("https://b.example"));
    EXPECT_EQ(server.text(), QStringLiteral("https://b.example"));

    EXPECT_FALSE(popover.pairButton().isEnabled());
    QTest::keyClicks(&popover.codeField(), QStringLiteral("  "));
    EXPECT_EQ(studio().code(), QStringLiteral("  "));
    EXPECT_TRUE(popover.pairButton().isEnabled()) << "only an empty code disables Pair";
    EXPECT_EQ(popover.codeField().echoMode(), QLineEdit::Password);
    studio().setBusy(true);
    EXPECT_FALSE(popover.pairButton().isEnabled());
    EXPECT_FALSE(server.isEnabled());
    EXPECT_FALSE(popover.codeField().isEnabled());
}

TEST_F(AccountPopoverTest, PairWithNothingListedListsFirstAndPicksTheFirstDisplay)
{
    screen.content.windows = {};
    screen.content.displays = {ShareableDisplay{5, QRectF(0, 0, 800, 600)}, ShareableDisplay{6, QRectF(800, 0, 800, 600)}};
    studio().setServer(QStringLiteral("https://127.0.0.1:1"));
    AccountPopover& popover = open();
    QTest::keyClicks(&popover.codeField(), QStringLiteral("123456"));
    QTest::mouseClick(&popover.pairButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !studio().selection().isEmpty(); }));
    EXPECT_EQ(studio().selection(), QStringLiteral("display-5"));
    // The pair itself is refused by the closed port; it must end before its model does.
    EXPECT_TRUE(spinUntil([&] { return !studio().busy(); }));
}

TEST(ConsoleLink, OnlyWebAddressesAreOpened)
{
    const struct {
        QString address;
        bool opens;
    } cases[] = {
        {QStringLiteral("https://console.kavo.example/#agents"), true},
        {QStringLiteral("HTTP://127.0.0.1:9/#agents"), true},
        {QStringLiteral("smb://server/share/#agents"), false},
        {QStringLiteral("file:///etc/passwd#agents"), false},
        {QStringLiteral("otherapp://run?x=1#agents"), false},
        {QStringLiteral("https:///#agents"), false},
    };
    FakeUrlHandler handler;
    for (const char* scheme : {"https", "http", "smb", "file", "otherapp"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &handler, "open");
    for (const auto& c : cases) {
        handler.opened.clear();
        EXPECT_EQ(ConsoleLink::open(QUrl(c.address)), c.opens) << c.address.toStdString();
        EXPECT_EQ(handler.opened.size(), c.opens ? 1 : 0) << c.address.toStdString();
    }
    for (const char* scheme : {"https", "http", "smb", "file", "otherapp"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST_F(AccountPopoverTest, OpenConnectionsOpensTheConsoleOnlyOverTheWeb)
{
    FakeUrlHandler handler;
    for (const char* scheme : {"https", "smb"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &handler, "open");
    AccountPopover& popover = open();
    QAbstractButton* connections = button(popover, QStringLiteral("Open Connections"));
    ASSERT_TRUE(connections);

    UserDefaults::store()->setValue(QStringLiteral("consoleURL"), QStringLiteral("smb://files.example/share"));
    QTest::mouseClick(connections, Qt::LeftButton);
    EXPECT_TRUE(handler.opened.isEmpty());
    EXPECT_TRUE(panel().view().accountOpen());

    UserDefaults::store()->setValue(QStringLiteral("consoleURL"), QStringLiteral("https://console.example/"));
    QTest::mouseClick(connections, Qt::LeftButton);
    EXPECT_EQ(handler.opened, (QList<QUrl>{QUrl(QStringLiteral("https://console.example/#agents"))}));
    for (const char* scheme : {"https", "smb"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

} // namespace kavo::test
