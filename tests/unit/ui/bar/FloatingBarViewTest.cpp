#include "BarFixture.h"

#include "Kavo/ui/bar/BarChip.h"
#include "Kavo/ui/bar/BarIconButton.h"
#include "Kavo/ui/bar/BarTimerCell.h"
#include "Kavo/ui/bar/BarWindow.h"
#include "Kavo/ui/bar/FloatingBarView.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Tooltip.h"
#include "Kavo/ui/main/Symbol.h"

#include "support/RunTask.h"

#include <QLabel>
#include <QTest>

namespace kavo::test {

namespace {

using State = FloatingBarView::State;

const CaptureSource editor = sourceOf(QStringLiteral("window-7"), QStringLiteral("Editor \u2014 notes.txt"));
const CaptureSource display = sourceOf(QStringLiteral("display-1"), QStringLiteral("Entire display 1 (includes other visible apps)"));

} // namespace

class FloatingBarViewTest : public BarTest {
protected:
    FloatingBarView& view() { return panel().view(); }
};

TEST_F(FloatingBarViewTest, TheChipsAndStateAreaFollowTheModel)
{
    struct Case {
        const char* name;
        bool paired, connected, recording, uploading, busy;
        QString selection;
        State state;
        QColor dot;
        QString chip;
        QString chipHelp;
        bool connectEnabled;
        bool recordEnabled;
        QString source;
        QString sourceSymbol;
        bool sourceEnabled;
    };
    const QString pairHelp = QStringLiteral("Pair this computer with your Kavo account");
    const QString accountHelp = QStringLiteral("Account and agent connection");
    const Case cases[] = {
        {"fresh", false, false, false, false, false, {}, State::notPaired, Theme::danger(), "Not paired", pairHelp,
         false, false, "Choose a source", "macwindow", true},
        {"paired, a window, idle", true, false, false, false, false, editor.id, State::paired, Theme::faint(),
         "Reconnecting…", accountHelp, true, true, "Editor", "macwindow", true},
        {"paired and busy", true, false, false, false, true, editor.id, State::paired, Theme::faint(), "Reconnecting…",
         accountHelp, false, false, "Editor", "macwindow", false},
        {"paired, nothing selected", true, false, false, false, false, {}, State::paired, Theme::faint(),
         "Reconnecting…", accountHelp, false, false, "Choose a source", "macwindow", true},
        {"connected to a display", true, true, false, false, false, display.id, State::connected, Theme::ready(),
         "Connected", accountHelp, false, false, "Display 1", "display", true},
        {"recording", true, true, true, false, false, display.id, State::recording, Theme::recording(), "Recording",
         accountHelp, false, false, "Display 1", "display", false},
        {"recording while uploading", true, false, true, true, false, editor.id, State::recording,
         Theme::recording(), "Recording", accountHelp, false, false, "Editor", "macwindow", false},
        {"uploading", true, false, false, true, false, editor.id, State::uploading, Theme::faint(), "Reconnecting…",
         accountHelp, true, true, "Editor", "macwindow", true},
        {"uploading while connected", true, true, false, true, false, editor.id, State::uploading, Theme::ready(),
         "Connected", accountHelp, false, false, "Editor", "macwindow", true},
    };
    studio().setSources({editor, display});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studio().setPaired(c.paired);
        studio().setConnected(c.connected);
        studio().setRecording(c.recording);
        studio().setUploading(c.uploading);
        studio().setBusy(c.busy);
        studio().setSelection(c.selection);
        EXPECT_EQ(view().shownState(), c.state);
        EXPECT_EQ(view().accountChip().dot(), c.dot);
        EXPECT_EQ(view().accountChip().text(), c.chip);
        EXPECT_EQ(view().accountChip().toolTip(), c.chipHelp);
        EXPECT_EQ(view().connectButton().isEnabled(), c.connectEnabled);
        EXPECT_EQ(view().recordButton().isEnabled(), c.recordEnabled);
        EXPECT_EQ(view().recordButton().symbolColor(), c.recordEnabled ? Theme::recording() : Theme::line());
        EXPECT_EQ(view().sourceChip().text(), c.source);
        EXPECT_EQ(view().sourceChip().symbol(), c.sourceSymbol);
        EXPECT_EQ(view().sourceChip().isEnabled(), c.sourceEnabled);
        // Only the current state's controls are in the bar's tree.
        const auto inBar = [&](QWidget& widget) { return view().isAncestorOf(&widget); };
        EXPECT_EQ(inBar(view().stopButton()), c.state == State::recording);
        EXPECT_EQ(inBar(view().cancelButton()), c.state == State::uploading);
        EXPECT_EQ(inBar(view().readyLabel()), c.state == State::connected);
        EXPECT_EQ(inBar(view().connectButton()), c.state == State::paired);
        EXPECT_EQ(inBar(view().pairButton()), c.state == State::notPaired);
        EXPECT_EQ(view().timer().running(), c.state == State::recording);
    }
}

TEST_F(FloatingBarViewTest, HelpTextsNameTheSource)
{
    const struct {
        CaptureSource source;
        QString name;
    } cases[] = {
        {display, QStringLiteral("Display 1")},
        {editor, QStringLiteral("Editor")},
        {window(QStringLiteral("window-9"), QStringLiteral("Notes")), QStringLiteral("Notes")},
        {window(QStringLiteral("window-9"), QStringLiteral("A \u2014 B \u2014 C")), QStringLiteral("A")},
        {window(QStringLiteral("window-9"), QStringLiteral("Dash - not an em dash")), QStringLiteral("Dash - not an em dash")},
        {window(QStringLiteral("window-9"), QStringLiteral("<b>Bold</b> \u2014 x")), QStringLiteral("<b>Bold</b>")},
    };
    for (const auto& c : cases) {
        studio().setSources({c.source});
        studio().setSelection(c.source.id);
        EXPECT_EQ(FloatingBarView::sourceName(studio()), c.name);
        // Shown as written: a title is never read as markup.
        EXPECT_EQ(view().readyLabel().toolTip(),
                  Tooltip::plain(QStringLiteral("Your agent can record ") + c.name + QStringLiteral(" whenever it needs to.")));
        EXPECT_EQ(view().recordButton().toolTip(),
                  Tooltip::plain(QStringLiteral("Record ") + c.name
                                 + QStringLiteral(" yourself. Same account and credits; your agent renders it afterwards.")));
    }
}

TEST_F(FloatingBarViewTest, ALongSourceNameIsCutTo150Points)
{
    const CaptureSource long_ = sourceOf(QStringLiteral("window-3"), QString(80, QLatin1Char('W')));
    studio().setSources({long_});
    studio().setSelection(long_.id);
    const BarChip& chip = view().sourceChip();
    EXPECT_EQ(chip.text(), long_.title);
    EXPECT_LE(chip.fontMetrics().horizontalAdvance(chip.shownText()), 150);
    EXPECT_TRUE(chip.shownText().endsWith(QChar(0x2026)));
}

TEST_F(FloatingBarViewTest, TheTimerCountsWholeSecondsFromTheFirstFrame)
{
    using namespace std::chrono;
    const struct {
        std::optional<nanoseconds> start;
        nanoseconds now;
        QString text;
        qreal opacity;
    } cases[] = {
        {std::nullopt, seconds(500), QStringLiteral("0:00"), 1.0},
        {seconds(10), seconds(10), QStringLiteral("0:00"), 1.0},
        {seconds(10), seconds(135) + milliseconds(999), QStringLiteral("2:05"), 0.4},
        {seconds(0), seconds(3600), QStringLiteral("60:00"), 1.0},
        {seconds(20), seconds(5), QStringLiteral("0:00"), 1.0},
    };
    for (const auto& c : cases) {
        BarTimerCell cell([&] { return c.start; }, [&]() -> std::optional<nanoseconds> { return c.now; });
        EXPECT_FALSE(cell.running());
        cell.setRunning(true);
        // The first update comes at once, not after a second.
        EXPECT_EQ(cell.shownText(), c.text);
        EXPECT_EQ(BarTimerCell::dotOpacity(cell.seconds()), c.opacity);
        EXPECT_EQ(cell.accessibleName(), c.text);
    }
}

TEST_F(FloatingBarViewTest, ThePanelIsRefittedWheneverTheContentChangesSize)
{
    panel().show();
    BarWindow& barWindow = panel().window();
    const auto fitted = [&] {
        return barWindow.size() == view().sizeHint() && view().hideButton().geometry().right() < barWindow.width();
    };
    ASSERT_TRUE(spinUntil(fitted));

    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"paired", [&] { studio().setPaired(true); }},
        {"a longer title of the selected source",
         [&] {
             studio().setSources({window(QStringLiteral("window-1"), QStringLiteral("Ed"))});
             studio().setSelection(QStringLiteral("window-1"));
         }},
        {"the title grows", [&] { studio().setSources({window(QStringLiteral("window-1"), QStringLiteral("Editor of many words"))}); }},
        {"uploading with a status", [&] {
             studio().setUploading(true);
             studio().setStatus(QStringLiteral("Up"));
         }},
        {"the status grows", [&] { studio().setStatus(QStringLiteral("Uploading. Local video saved.")); }},
        {"unpaired again", [&] {
             studio().setUploading(false);
             studio().setPaired(false);
         }},
    };
    for (const auto& c : changes) {
        const QSize before = barWindow.size();
        c.change();
        EXPECT_TRUE(spinUntil([&] { return fitted() && barWindow.size() != before; })) << c.name;
    }
}

TEST_F(FloatingBarViewTest, PairOpensTheAccountPopOverAndItsChipClosesIt)
{
    panel().show();
    ASSERT_EQ(view().shownState(), State::notPaired);
    QTest::mouseClick(&view().pairButton(), Qt::LeftButton);
    EXPECT_TRUE(view().accountOpen());
    QTest::mouseClick(&view().accountChip(), Qt::LeftButton);
    EXPECT_FALSE(view().accountOpen());
    QTest::mouseClick(&view().accountChip(), Qt::LeftButton);
    EXPECT_TRUE(view().accountOpen());
}

TEST_F(FloatingBarViewTest, TheIconButtonsOpenTheirWindowsAndHideTheBar)
{
    panel().show();
    QTest::mouseClick(&view().libraryButton(), Qt::LeftButton);
    QTest::mouseClick(&view().settingsButton(), Qt::LeftButton);
    EXPECT_EQ(mainOpened, 1);
    EXPECT_EQ(settingsOpened, 1);
    QTest::mouseClick(&view().hideButton(), Qt::LeftButton);
    EXPECT_FALSE(studio().showHUD());
    EXPECT_EQ(bar->calls.last(), QStringLiteral("hide"));
}

TEST_F(FloatingBarViewTest, TheLaunchSwitchesOpenWindowsOnEachShow)
{
    arguments << QStringLiteral("--open-library") << QStringLiteral("--open-settings");
    panel().show();
    ASSERT_TRUE(spinUntil([&] { return mainOpened == 1 && settingsOpened == 1; }));
    panel().show();
    QCoreApplication::processEvents();
    EXPECT_EQ(mainOpened, 1) << "a show of a visible bar is no new appearance";
    panel().hide();
    panel().show();
    EXPECT_TRUE(spinUntil([&] { return mainOpened == 2 && settingsOpened == 2; }));
}

} // namespace kavo::test
