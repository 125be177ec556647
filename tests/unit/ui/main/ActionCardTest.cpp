#include "MainViewFixture.h"

#include "Kavo/ui/main/ActionCard.h"
#include "Kavo/ui/main/MainPane.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/StatusLine.h"
#include "Kavo/ui/main/StatusMark.h"

#include <QLabel>
#include <QTextDocument>

namespace kavo::test {
namespace {

class ActionCardTest : public MainViewTest {};

enum class Selection { listed, stale, empty };

struct State {
    bool connected = false, recording = false, manual = false, uploading = false, busy = false, paired = false;
    bool code = false;
    Selection selection = Selection::listed;
    bool updateRequired = false;
};

struct Shown {
    QString title;
    bool enabled;
};

struct Case {
    const char* name;
    State state;
    const char* pageTitle;
    // Shown buttons in order: stop, share, record, cancel; absent means hidden.
    std::optional<Shown> stop, share, record, cancel;
    // The status line: the model's status when empty.
    const char* statusLine;
};

const QString status = QStringLiteral("The model says so.");
const QString share = QStringLiteral("Share Notes with my agent");
const Shown cancelShown{QStringLiteral("Cancel upload"), true};
const char* const idleTitle = "Record a window";

TEST_F(ActionCardTest, eachStateOfTheModel)
{
    const Case cases[] = {
        {"unpaired without a code", {}, idleTitle, {}, Shown{share, false}, Shown{"Record now", false}, {},
         "Enter the one-time code from your agent or the console, or open the setup link."},
        {"unpaired with a code", {.code = true}, idleTitle, {}, Shown{share, true}, Shown{"Record now", false}, {}, ""},
        {"paired", {.paired = true}, idleTitle, {}, Shown{share, true}, Shown{"Record now", true}, {}, ""},
        {"pairing", {.busy = true, .code = true}, idleTitle, {}, Shown{QStringLiteral("Connecting\u2026"), false},
         Shown{"Record now", false}, {}, "Working\u2026"},
        {"update required", {.paired = true, .updateRequired = true}, idleTitle, {}, Shown{share, false},
         Shown{"Record now", false}, {}, "Update Kavo to keep recording."},
        {"stale selection tests emptiness only", {.paired = true, .selection = Selection::stale}, idleTitle, {},
         Shown{QStringLiteral("Share this source with my agent"), true}, Shown{"Record now", true}, {},
         "Choose a window or display first."},
        {"empty selection", {.paired = true, .selection = Selection::empty}, idleTitle, {},
         Shown{QStringLiteral("Share this source with my agent"), false}, Shown{"Record now", false}, {},
         "Choose a window or display first."},
        {"shared", {.connected = true, .paired = true}, "Shared with your agent until you stop",
         Shown{"Stop sharing", true}, {}, {}, {}, ""},
        {"shared while the agent's recording uploads", {.connected = true, .uploading = true, .paired = true},
         "Shared with your agent until you stop", Shown{"Stop sharing", true}, {}, {}, cancelShown, ""},
        {"agent recording", {.connected = true, .recording = true, .paired = true}, "Recording", Shown{"Stop sharing", true},
         {}, {}, {}, ""},
        {"recording by hand shows status, not the blocker", {.recording = true, .manual = true, .paired = true},
         "Recording", Shown{"Stop and upload", true}, {}, {}, {}, ""},
        // Mended: a recording by hand that is finishing, or any upload, blocks a new share or
        // recording and keeps Cancel upload at hand.
        {"recording by hand finishing", {.manual = true, .paired = true}, idleTitle, {}, Shown{share, false},
         Shown{"Record now", false}, {}, ""},
        {"recording by hand uploading", {.manual = true, .uploading = true, .paired = true}, idleTitle, {},
         Shown{share, false}, Shown{"Record now", false}, cancelShown, ""},
        {"retried upload", {.uploading = true, .paired = true}, idleTitle, {}, Shown{share, false},
         Shown{"Record now", false}, cancelShown, ""},
        {"retried upload unpaired with a code", {.uploading = true, .code = true}, idleTitle, {}, Shown{share, false},
         Shown{"Record now", false}, cancelShown, ""},
    };
    MainPane& pane = view().pane();
    ActionCard& card = pane.actionCard();
    for (const Case& c : cases) {
        const State& s = c.state;
        studio().setSelection(s.selection == Selection::listed  ? QStringLiteral("window-1")
                              : s.selection == Selection::stale ? QStringLiteral("window-99")
                                                                : QString());
        studio().setCode(s.code ? QStringLiteral("123456") : QString());
        studio().setPaired(s.paired);
        studio().setConnected(s.connected);
        studio().setRecording(s.recording);
        studio().setManual(s.manual);
        studio().setUploading(s.uploading);
        studio().setBusy(s.busy);
        studio().setUpdate(s.updateRequired ? UpdateDecision::required(QStringLiteral("9.0")) : UpdateDecision{});
        studio().setStatus(status);
        settle();

        EXPECT_EQ(pane.pageTitle().text(), QString::fromUtf8(c.pageTitle)) << c.name;
        const std::pair<PillButton*, const std::optional<Shown>*> buttons[] = {
            {&card.stopButton(), &c.stop}, {&card.shareButton(), &c.share}, {&card.recordButton(), &c.record},
            {&card.cancelButton(), &c.cancel}};
        for (const auto& [button, expected] : buttons) {
            EXPECT_EQ(!button->isHidden(), expected->has_value()) << c.name << ": " << qPrintable(button->objectName());
            if (!expected->has_value())
                continue;
            EXPECT_EQ(button->title(), (*expected)->title) << c.name;
            EXPECT_EQ(button->isEnabled(), (*expected)->enabled) << c.name << ": " << qPrintable(button->objectName());
        }
        const QString line = *c.statusLine ? QString::fromUtf8(c.statusLine) : status;
        EXPECT_EQ(pane.statusLine().label().text(), line) << c.name;
    }
}

TEST_F(ActionCardTest, namesAndTipsOfTheButtons)
{
    studio().setSelection(QStringLiteral("display-2"));
    settle();
    ActionCard& card = view().pane().actionCard();
    EXPECT_EQ(card.shareButton().title(), QStringLiteral("Share Display 2 with my agent"));
    EXPECT_EQ(card.shareButton().accessibleName(), QStringLiteral("Share selected source"));
    EXPECT_TRUE(card.shareButton().toolTip().contains(QStringLiteral("Lets your agent record Display 2 as many times")));
    EXPECT_EQ(card.recordButton().accessibleName(), QStringLiteral("Record now"));
    EXPECT_EQ(card.stopButton().accessibleName(), QStringLiteral("Stop"));
    EXPECT_EQ(card.cancelButton().accessibleName(), QStringLiteral("Cancel upload"));
    EXPECT_EQ(view().pane().pageTitle().toolTip(), MainPane::titleTip);
}

TEST_F(ActionCardTest, markupInASourceNameIsShownAsWritten)
{
    const QString name = QStringLiteral("<b>R&D</b> <img src=\"x.png\">");
    view();
    studio().setSources({windowSource(QStringLiteral("window-7"), name + QStringLiteral(" \u2014 Notes"))});
    studio().setSelection(QStringLiteral("window-7"));
    settle();
    PillButton& share = view().pane().actionCard().shareButton();
    EXPECT_EQ(share.title(), QStringLiteral("Share ") + name + QStringLiteral(" with my agent"));
    EXPECT_TRUE(share.text().isEmpty());
    QTextDocument tip;
    tip.setHtml(share.toolTip());
    EXPECT_TRUE(tip.toPlainText().contains(QStringLiteral("Lets your agent record ") + name)) << qPrintable(tip.toPlainText());
}

TEST_F(ActionCardTest, stateDotFollowsRecordingThenConnected)
{
    struct Case {
        bool connected, recording;
        QColor dot;
    };
    const Case cases[] = {{false, false, Theme::faint()}, {true, false, Theme::ready()}, {true, true, Theme::recording()},
                          {false, true, Theme::recording()}};
    for (const Case& c : cases) {
        studio().setConnected(c.connected);
        studio().setRecording(c.recording);
        settle();
        EXPECT_EQ(view().pane().statusLine().dot().dotColor(), c.dot) << c.connected << c.recording;
    }
}

} // namespace
} // namespace kavo::test
