// The input driver on the test desktop: the real X11 event poster and AT-SPI service acting on
// the fixture program, every effect checked from the program's own report of what happened.
//
// One table of expectations holds the actions that every toolkit's fixture answers, one row
// per toolkit where they differ; the flows that need a setup of their own follow it. The web
// page in Chromium and Firefox is checked from the lines it reports to its server.
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/InputDriver.h"
#include "Kavo/control/InputError.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/platform/linux/x11/X11WindowControl.h"
#include "Kavo/platform/linux/x11/KeySymbols.h"
#include "Kavo/platform/linux/x11/KeyboardMapping.h"
#include "Kavo/platform/linux/x11/X11Connection.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "desktop/FixtureDesktop.h"
#include "desktop/capture/TestWindows.h"
#include "support/BrowserFixture.h"
#include "support/RunTask.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <deque>
#include <functional>
#include <set>
#include <memory>

namespace kavo {
namespace {

using test::FixtureApp;
using test::spinUntil;
using test::Toolkit;
using namespace std::chrono_literals;

// How the rows act.
enum class Act { click, fill, type, typeKeys, press, scroll };

// How an action reached the program: through the accessibility service alone, or with events
// posted to the system (XTest) or to the program's window (XSendEvent).
enum class Channel { accessibility, system, window };

// Where a toolkit's fixture answers a row otherwise.
struct ToolkitDiffers {
    Toolkit toolkit;
    bool absent = false;                  // its fixture has no such control
    std::optional<Channel> channel = {};  // the channel the action takes there
    // The toolkit may bring its window in front for it (GTK 3 does so at some presses and focus
    // writes, not at all): the keys after go to the system or to the window.
    bool raises = false;
    const char* refused = nullptr;        // why the program refuses the action: the row is skipped
    QString report = {};                  // the program's line, where it differs
};

struct Row {
    const char* what;
    Channel channel;
    Act act;
    QString target;      // an outline label, or for scroll the scroll area's name
    QString text;        // filled, typed, pressed, or the scroll direction
    bool front;          // the fixture in front; otherwise another window is
    QString report;      // the start of the fixture's line that shows the effect
    QString focus = {};  // an outline label to focus first, for typing and keys
    std::vector<ToolkitDiffers> differs = {};
    QString before = {};  // the focused field's text before the action

    const ToolkitDiffers* in(Toolkit toolkit) const
    {
        for (const ToolkitDiffers& own : differs)
            if (own.toolkit == toolkit)
                return &own;
        return nullptr;
    }
};

// GTK 3 may bring its window in front when a control is pressed or focused through the
// accessibility service (a focus write presents the window), so that the keys typed after go to
// the system.
const ToolkitDiffers gtk3Raises {Toolkit::gtk3, false, Channel::system, true};
// GTK 4 on X11 reads keys only as XInput 2 events, which no program can send to a window.
const ToolkitDiffers gtk4DropsSentKeys {Toolkit::gtk4, false, {}, false,
                                        "GTK 4 reads no key events sent to its window behind another"};
const ToolkitDiffers gtk4NoDropDownAction {
    Toolkit::gtk4, false, {}, false,
    "GTK 4.8's drop-down has no action, and a selection in its open list chooses nothing: only a click or key does"};
// The web page has no scroll area of its own beside the document, and its select is tested
// through the control suite.
const ToolkitDiffers chromiumWithout {Toolkit::chromium, true};
const ToolkitDiffers firefoxWithout {Toolkit::firefox, true};
// Rows only the web page answers.
const std::vector<ToolkitDiffers> webOnly {{Toolkit::qt, true}, {Toolkit::gtk3, true}, {Toolkit::gtk4, true}};
// A web field takes text only by keys, and Chromium ignores key events sent to its window.
constexpr const char* chromiumDropsSentKeys = "Chromium drops key events sent to its window behind another";
bool isWeb(Toolkit toolkit) { return toolkit == Toolkit::chromium || toolkit == Toolkit::firefox; }

// Qt: a press goes through the accessibility action, text through the editable-text writes, a
// scroll bar through its value, the wheel and the keys through XTest in front and XSendEvent
// behind.
const Row rows[] = {
    {"a button pressed behind another window", Channel::accessibility, Act::click, "button \"Save\"", "", false,
     "pressed save", {},
     {{Toolkit::gtk3, false, {}, true}, {Toolkit::chromium, false, {}, false, nullptr, "click save"},
      {Toolkit::firefox, false, {}, false, nullptr, "click save"}}},
    {"a check box toggled behind another window", Channel::accessibility, Act::click, "checkbox \"Remember me\"", "",
     false, "toggled remember 1", {},
     {{Toolkit::gtk4, false, Channel::system, true}, {Toolkit::chromium, false, {}, false, nullptr, "change remember on"},
      {Toolkit::firefox, false, {}, false, nullptr, "change remember on"}}},
    // A web page learns of text only by keys: Chromium presents its window when the field is
    // focused and is typed to in front; Firefox takes the keys sent to its window behind.
    {"a text field filled in the background", Channel::accessibility, Act::fill, "textbox \"Name\"", "Grace Hopper",
     false, "text name Grace Hopper", {},
     {{Toolkit::gtk3, false, {}, true},
      {Toolkit::chromium, false, Channel::system, true, nullptr, "input name Grace Hopper"},
      {Toolkit::firefox, false, Channel::window, false, nullptr, "input name Grace Hopper"}}},
    {"a text field filled in front", Channel::system, Act::fill, "textbox \"Name\"", "Grace Hopper", true,
     "input name Grace Hopper", {}, webOnly},
    // Qt's options take their action and choose nothing: the open list is moved by keys.
    {"a pop-up option chosen", Channel::window, Act::fill, "combobox \"Size\"", "large", false,
     "selected size 2 Large", {}, {{Toolkit::gtk3, false, Channel::accessibility}, gtk4NoDropDownAction, chromiumWithout, firefoxWithout}},
    {"a scroll area scrolled by its bar in the background", Channel::accessibility, Act::scroll, "Gallery", "down",
     false, "scrolled gallery 0 ", {}, {chromiumWithout, firefoxWithout}},
    // Qt exposes a scroll area whose bars are hidden as a plain group: only the wheel scrolls it.
    {"a scroll area without bars scrolled by the wheel in front", Channel::system, Act::scroll, "Feed", "down", true,
     "scrolled feed 0 ", {}, {{Toolkit::gtk3, true}, {Toolkit::gtk4, true}, chromiumWithout, firefoxWithout}},
    {"typed with keys to the window behind", Channel::window, Act::typeKeys, "", "Ada 😀", false, "text search Ada 😀",
     "textbox \"Search\"",
     {gtk3Raises, gtk4DropsSentKeys, {Toolkit::chromium, false, {}, false, chromiumDropsSentKeys},
      {Toolkit::firefox, false, {}, false, nullptr, "input search Ada 😀"}}},
    {"typed with XTest in front", Channel::system, Act::typeKeys, "", "Zoë!", true, "text search Zoë!",
     "textbox \"Search\"",
     {{Toolkit::chromium, false, {}, false, nullptr, "input search Zoë!"},
      {Toolkit::firefox, false, {}, false, nullptr, "input search Zoë!"}}},
    {"typed into a field through its text", Channel::accessibility, Act::type, "", "Lovelace", false,
     "text search Lovelace", "textbox \"Search\"",
     {{Toolkit::gtk3, false, {}, true},
      {Toolkit::chromium, false, {}, false, chromiumDropsSentKeys},
      {Toolkit::firefox, false, Channel::window, false, nullptr, "input search Lovelace"}}},
    // A web field in front takes posted keys, not the accessibility service's text.
    {"typed into a field in front", Channel::system, Act::type, "", "Lovelace", true, "input search Lovelace",
     "textbox \"Search\"", webOnly},
    {"chords to the window behind", Channel::window, Act::press, "", "SHIFT+H I", false, "text search Hi",
     "textbox \"Search\"",
     {gtk3Raises, gtk4DropsSentKeys, {Toolkit::chromium, false, {}, false, chromiumDropsSentKeys},
      {Toolkit::firefox, false, {}, false, nullptr, "input search Hi"}}},
    {"select all then typing in front", Channel::system, Act::press, "", "CMD+A N E W", true, "input search new",
     "textbox \"Search\"", webOnly, QStringLiteral("old text")},
    // The long page, last, as it moves the page's controls: the document is the scroll area at
    // the window's centre, without bars. Behind another window its content is moved instead.
    {"the long page scrolled through its content in the background", Channel::accessibility, Act::scroll, "", "down",
     false, "scroll ", {}, webOnly},
    {"the long page scrolled by the wheel in front", Channel::system, Act::scroll, "", "down", true, "scroll ", {},
     webOnly},
};

// The real poster, noting which channels the events went by.
class ChannelWatch final : public EventPoster {
public:
    explicit ChannelWatch(EventPoster& poster) : m_poster(poster) {}

    std::set<Channel> used;
    // Runs after each key press, as the user acting meanwhile.
    std::function<void()> afterKeyDown;

    std::optional<QPointF> pointerPosition() override { return m_poster.pointerPosition(); }
    bool postMouse(MouseEvent event, QPointF at) override
    {
        used.insert(Channel::system);
        return m_poster.postMouse(event, at);
    }
    bool postWheel(QPointF at, qint32 vertical, qint32 horizontal) override
    {
        used.insert(Channel::system);
        return m_poster.postWheel(at, vertical, horizontal);
    }
    bool warpPointer(QPointF to) override { return m_poster.warpPointer(to); }
    bool prepareKey(const EventKey& key) override { return m_poster.prepareKey(key); }
    bool postKey(const EventKey& key, KeyModifiers modifiers, bool down, const KeyDestination& destination) override
    {
        used.insert(destination.system ? Channel::system : Channel::window);
        const bool posted = m_poster.postKey(key, modifiers, down, destination);
        if (down && afterKeyDown)
            afterKeyDown();
        return posted;
    }
    void restoreKeyboard() override { m_poster.restoreKeyboard(); }

private:
    EventPoster& m_poster;
};

class InputDriverDesktopTest : public testing::TestWithParam<Toolkit> {
protected:
    static void TearDownTestSuite()
    {
        s_browser.reset();
        s_other.reset();
        s_poster.reset();
        s_desktop.reset();
    }

    // One toolkit's program at a time, so that no other fixture window lies over it.
    static void startFor(Toolkit toolkit)
    {
        if (s_desktop && s_toolkit == toolkit)
            return;
        s_browser.reset();
        s_desktop.reset();
        FixtureApp::Options options;
        // A browser's desktop never starts its own fixture program.
        options.toolkit = isWeb(toolkit) ? Toolkit::qt : toolkit;
        s_toolkit = toolkit;
        s_desktop = std::make_unique<test::FixtureDesktop>(options);
        if (isWeb(toolkit)) {
            test::BrowserFixture::Options web;
            web.browser = toolkit == Toolkit::chromium ? test::BrowserFixture::Browser::chromium
                                                       : test::BrowserFixture::Browser::firefox;
            s_browser = std::make_unique<test::BrowserFixture>(web);
            ASSERT_TRUE(s_browser->start(s_desktop->accessibility(), s_desktop->windows()))
                << "the " << test::toolkitName(toolkit) << " fixture did not come up";
            // Firefox puts the page's controls on the bus a moment after it has loaded.
            AccessibilityOutline reader(ax(), s_desktop->windows(), pid(), sharedWindow());
            ASSERT_TRUE(spinUntil([&] {
                const auto snapshot = reader.read(false);
                return snapshot && snapshot->outline.contains(QStringLiteral("button \"Save\""));
            }, 30s)) << "the page's controls did not show";
        } else {
            ASSERT_TRUE(s_desktop->start()) << "the " << test::toolkitName(toolkit) << " fixture did not come up";
        }
        if (!s_poster)
            s_poster = std::make_unique<X11EventPoster>();
        if (!s_other) {
            s_other = std::make_unique<test::TestWindows>();
            s_otherWindow = s_other->open(QStringLiteral("front"), QRect(1200, 60, 500, 400), Qt::darkCyan);
        }
    }

    static AtspiAccessibility& ax() { return s_desktop->accessibility(); }
    // The shared program: the fixture program or the browser with the web page.
    static qint32 pid() { return qint32(s_browser ? s_browser->pid() : s_desktop->fixture().pid()); }
    static std::uint32_t sharedWindow() { return s_browser ? s_browser->window() : s_desktop->fixture().window(); }
    static AXElement application() { return ax().application(pid()); }
    // What the program reports: the fixture's standard output, or the page's lines to its server.
    static int mark() { return s_browser ? s_browser->server().mark() : s_desktop->fixture().mark(); }
    static QStringList lines() { return s_browser ? s_browser->server().lines() : s_desktop->fixture().lines(); }
    static std::optional<QString> waitForLine(const QString& prefix, int since, std::chrono::milliseconds limit)
    {
        return s_browser ? s_browser->server().waitForLine(prefix, since, limit)
                         : s_desktop->fixture().waitForLine(prefix, since, limit);
    }

    void SetUp() override
    {
        if (isWeb(GetParam())
            && test::BrowserFixture::program(GetParam() == Toolkit::chromium ? test::BrowserFixture::Browser::chromium
                                                                             : test::BrowserFixture::Browser::firefox)
                   .isEmpty())
            GTEST_SKIP() << test::toolkitName(GetParam()) << " is not installed";
        startFor(GetParam());
        ASSERT_TRUE(s_desktop);
        m_reader = std::make_unique<AccessibilityOutline>(ax(), s_desktop->windows(), pid(), sharedWindow());
        m_watch = std::make_unique<ChannelWatch>(*s_poster);
        m_driver = std::make_unique<InputDriver>(
            *m_reader, InputDriver::Services {ax(), s_desktop->windows(), *m_watch, m_clock});
    }

    InputDriver& driver() { return *m_driver; }

    QRectF windowFrame()
    {
        const auto bounds = AccessibilityOutline::bounds(s_desktop->windows(), sharedWindow());
        EXPECT_TRUE(bounds);
        return bounds.value_or(QRectF());
    }

    bool fixtureFront()
    {
        if (s_browser)
            return X11WindowControl().activeWindow() == sharedWindow();
        return ax().copyAttributeValue(application(), QStringLiteral("AXFrontmost")).value.boolean() == true;
    }

    // Brings the fixture or the other window in front and waits until the window manager says so.
    void bringFront(bool fixtureInFront)
    {
        X11WindowControl control;
        ASSERT_TRUE(spinUntil([&] {
            if (fixtureFront() == fixtureInFront)
                return true;
            control.activate(fixtureInFront ? sharedWindow() : s_otherWindow);
            return spinUntil([&] { return fixtureFront() == fixtureInFront; }, 1s);
        }, 15s))
            << (fixtureInFront ? "the fixture" : "the other window") << " did not come in front";
    }

    OutlineTarget target(const QString& label)
    {
        const auto snapshot = m_reader->read(false);
        EXPECT_TRUE(snapshot);
        if (snapshot)
            for (const auto& [reference, found] : snapshot->targets)
                if (found.label == label)
                    return found;
        ADD_FAILURE() << "no target " << qPrintable(label);
        return {};
    }

    // An element of the window by title (and role, unless empty), breadth first.
    std::optional<AXElement> element(const QString& role, const QString& title)
    {
        const auto window = m_reader->window();
        if (!window)
            return std::nullopt;
        std::deque<AXElement> queue {*window};
        for (int visited = 0; visited < 2000 && !queue.empty(); ++visited) {
            const AXElement next = queue.front();
            queue.pop_front();
            const AXValues values = m_reader->attributes(
                next, {QStringLiteral("AXRole"), QStringLiteral("AXTitle"), QStringLiteral("AXChildren")});
            if ((role.isEmpty() || values.value(QStringLiteral("AXRole")).string() == role)
                && values.value(QStringLiteral("AXTitle")).string() == title)
                return next;
            for (const AXElement& child : values.value(QStringLiteral("AXChildren")).elements().value_or(QList<AXElement>()))
                queue.push_back(child);
        }
        return std::nullopt;
    }

    // The toolkit says a field is focused only while its window is active.
    void focus(const OutlineTarget& t)
    {
        const auto focused = [&] {
            return spinUntil([&] {
                return ax().copyAttributeValue(t.element, QStringLiteral("AXFocused")).value.boolean() == true;
            }, 5s);
        };
        if (GetParam() == Toolkit::gtk4) {
            // GTK 4 takes no focus request through the accessibility service: the driver clicks
            // the field, which brings its window in front, and the window that was in front
            // comes back after.
            const bool front = fixtureFront();
            driver().click(t, windowFrame());
            ASSERT_TRUE(focused()) << "not focused: " << qPrintable(t.label);
            bringFront(front);
            m_watch->used.clear();
            return;
        }
        ASSERT_EQ(ax().setAttributeValue(t.element, QStringLiteral("AXFocused"), true), AXError::success);
        if (!fixtureFront())
            return;
        ASSERT_TRUE(focused()) << "not focused: " << qPrintable(t.label);
    }

    void setText(const OutlineTarget& t, const QString& text, std::optional<qint64> caret = std::nullopt)
    {
        ASSERT_EQ(ax().setAttributeValue(t.element, QStringLiteral("AXValue"), text), AXError::success);
        ASSERT_TRUE(spinUntil([&] {
            return ax().copyAttributeValue(t.element, QStringLiteral("AXValue")).value.string() == text;
        }, 5s));
        if (caret) {
            ASSERT_EQ(ax().setAttributeValue(t.element, QStringLiteral("AXSelectedTextRange"), AXRange {*caret, 0}),
                      AXError::success);
        }
    }

    // The web page's typing is in the table, by keys.
    bool withoutTextAccess() const { return isWeb(GetParam()); }
    // The line that shows a button's press, and the start of the lines of a field's text.
    QString pressed(const QString& id) const { return (s_browser ? QStringLiteral("click ") : QStringLiteral("pressed ")) + id; }
    QString textLine(const QString& id) const { return (s_browser ? QStringLiteral("input ") : QStringLiteral("text ")) + id; }

    static QString escaped(const QString& text)
    {
        return QString(text).replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
    }

    inline static std::unique_ptr<test::FixtureDesktop> s_desktop;
    inline static std::unique_ptr<test::BrowserFixture> s_browser;
    inline static Toolkit s_toolkit = Toolkit::qt;
    inline static std::unique_ptr<X11EventPoster> s_poster;
    inline static std::unique_ptr<test::TestWindows> s_other;
    inline static std::uint32_t s_otherWindow = 0;

    SystemClock m_clock;
    std::unique_ptr<AccessibilityOutline> m_reader;
    std::unique_ptr<ChannelWatch> m_watch;
    std::unique_ptr<InputDriver> m_driver;
};

TEST_P(InputDriverDesktopTest, TableOfActions)
{
    for (const Row& row : rows) {
        const ToolkitDiffers* differs = row.in(GetParam());
        if (differs && differs->absent)
            continue;
        if (differs && differs->refused) {
            std::printf("skipped in %s: %s: %s\n", test::toolkitName(GetParam()), row.what, differs->refused);
            continue;
        }
        const QString report = differs && !differs->report.isEmpty() ? differs->report : row.report;
        const Channel channel = differs && differs->channel ? *differs->channel : row.channel;
        const bool mayRaise = differs && differs->raises;
        SCOPED_TRACE(row.what);
        SetUp();
        bringFront(row.front);
        const QRectF window = windowFrame();
        if (!row.focus.isEmpty()) {
            const OutlineTarget field = target(row.focus);
            if (s_browser) {
                // Chromium has no text writes: the field is emptied and filled by keys in front.
                bringFront(true);
                driver().focusByClicking(field);
                driver().press(QStringLiteral("CMD+A BACKSPACE"));
                if (!row.before.isEmpty())
                    driver().typeKeys(row.before);
                bringFront(row.front);
                m_watch->used.clear();
            } else {
                focus(field);
                setText(field, row.before);
            }
        }
        // Wherever an action moves the real pointer, it puts it back.
        const QPointF userPointer(1800, 1000);
        ASSERT_TRUE(s_poster->warpPointer(userPointer));
        const int since = mark();
        try {
        switch (row.act) {
        case Act::click:
            driver().click(target(row.target), window);
            break;
        case Act::fill:
            driver().fill(target(row.target), row.text, window);
            break;
        case Act::type:
            driver().type(row.text, target(row.focus).element);
            break;
        case Act::typeKeys:
            driver().typeKeys(row.text);
            break;
        case Act::press:
            driver().press(row.text);
            break;
        case Act::scroll: {
            // No name: the scroll area at the window's centre.
            QPointF centre = window.center();
            if (!row.target.isEmpty()) {
                const auto area = element(QString(), row.target);
                ASSERT_TRUE(area) << qPrintable(row.target);
                const auto frame = m_reader->frame(*area);
                ASSERT_TRUE(frame);
                centre = frame->center();
            }
            driver().scroll(centre - window.topLeft(), row.text, 100, window);
            break;
        }
        }
        } catch (const InputError& error) {
            ADD_FAILURE() << "refused: " << qPrintable(error.description());
            continue;
        }
        const auto line = waitForLine(report, since, 10s);
        EXPECT_TRUE(line) << "no \"" << qPrintable(report) << "\" in:\n"
                          << qPrintable(lines().mid(since).join(u'\n'));
        if (!mayRaise) {
            EXPECT_EQ(fixtureFront(), row.front) << "the action changed which window is in front";
        }
        EXPECT_EQ(s_poster->pointerPosition(), userPointer);
        const std::set<Channel> posted =
            channel == Channel::accessibility ? std::set<Channel> {} : std::set<Channel> {channel};
        if (mayRaise && channel != Channel::accessibility) {
            EXPECT_EQ(m_watch->used.size(), 1) << "keys by one channel";
        } else {
            EXPECT_EQ(m_watch->used, posted) << "not by the channel the row names";
        }
    }
}

TEST_P(InputDriverDesktopTest, TypingSplicesAtTheCaretWithoutLosingText)
{
    if (withoutTextAccess())
        GTEST_SKIP() << "the web page types by keys, in the table";
    bringFront(false);
    const OutlineTarget notes = target(QStringLiteral("textbox \"Notes\""));
    struct Case {
        const char* what;
        QString before;
        qint64 caret; // UTF-16 units
        QString typed;
        QString after;
    };
    const Case cases[] = {
        {"in the middle of the second line", "First line\nSecond line", 14, "X", "First line\nSecXond line"},
        {"after an emoji before the caret", QStringLiteral("😀 ab"), 4, "Z", QStringLiteral("😀 aZb")},
        {"an emoji typed between two", QStringLiteral("😀😀"), 2, QStringLiteral("é🎉"), QStringLiteral("😀é🎉😀")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setText(notes, c.before, c.caret);
        const int since = mark();
        driver().type(c.typed, notes.element);
        const QString expected = QStringLiteral("text notes ") + escaped(c.after);
        // The last report of the area's text is the spliced text.
        EXPECT_TRUE(spinUntil([&] {
            const QStringList notes = lines().mid(since).filter(QRegularExpression(QStringLiteral("^text notes ")));
            return !notes.isEmpty() && notes.back() == expected;
        }, 10s)) << qPrintable(lines().mid(since).join(u'\n'));
    }
}

TEST_P(InputDriverDesktopTest, SelectAllThenTypingReplacesTheSelection)
{
    if (withoutTextAccess())
        GTEST_SKIP() << "the web page types by keys, in the table";
    const OutlineTarget name = target(QStringLiteral("textbox \"Name\""));
    for (const bool front : {true, false}) {
        if (!front && GetParam() == Toolkit::gtk4) {
            std::printf("skipped in gtk4: behind another window: %s\n", gtk4DropsSentKeys.refused);
            continue;
        }
        SCOPED_TRACE(front ? "in front: XTest" : "behind another window: XSendEvent");
        bringFront(front);
        focus(name);
        setText(name, QStringLiteral("old text to replace"));
        const int since = mark();
        driver().press(QStringLiteral("CMD+A"));
        driver().typeKeys(QStringLiteral("New"));
        EXPECT_TRUE(waitForLine(QStringLiteral("text name New"), since, 10s))
            << qPrintable(lines().mid(since).join(u'\n'));
        EXPECT_FALSE(lines().mid(since).contains(QStringLiteral("text name old text to replaceN")))
            << "typed after the text instead of over it";
        // GTK 3 may bring its window in front when a field is focused through the accessibility
        // service.
        if (front || GetParam() != Toolkit::gtk3) {
            EXPECT_EQ(fixtureFront(), front);
        }
    }
}

TEST_P(InputDriverDesktopTest, PasswordFieldRefusesTypingChordsAndFill)
{
    bringFront(false);
    const QRectF window = windowFrame();
    const OutlineTarget password = target(QStringLiteral("textbox \"Password\""));
    ASSERT_TRUE(password.secure);
    // Focused the way the agent's click focuses a field: the toolkit reports no focus in a
    // window behind another, yet keys sent to the window reach the field.
    driver().click(password, window);
    const int since = mark();
    struct Case {
        const char* what;
        std::function<void()> action;
    };
    const Case cases[] = {
        {"typing into it", [&] { driver().type(QStringLiteral("hunter2"), password.element); }},
        {"typing keys", [&] { driver().typeKeys(QStringLiteral("hunter2")); }},
        {"a letter chord", [&] { driver().press(QStringLiteral("H")); }},
        {"a digit chord", [&] { driver().press(QStringLiteral("SHIFT+2")); }},
        {"a fill", [&] { driver().fill(password, QStringLiteral("hunter2"), window); }},
        {"a fill on recognised text over it",
         [&] { driver().fill({application(), password.frame, "text", false, "text", true}, "hunter2", window); }},
    };
    for (const Case& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const InputError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("local_sign_in_required")) << c.what;
        }
    }
    // Whatever reached the program shows before a later line does.
    ASSERT_EQ(ax().performAction(target(QStringLiteral("button \"Save\"")).element, QStringLiteral("AXPress")),
              AXError::success);
    ASSERT_TRUE(waitForLine(pressed(QStringLiteral("save")), since, 10s));
    for (const QString& line : lines().mid(since))
        EXPECT_FALSE(line.startsWith(textLine(QStringLiteral("password")))) << qPrintable(line);
}

TEST_P(InputDriverDesktopTest, BackgroundClickPutsTheUsersPointerBack)
{
    bringFront(false);
    const QPointF userPointer(1700, 900);
    ASSERT_TRUE(s_poster->warpPointer(userPointer));
    // A real click, as on a control the accessibility service cannot press.
    const QPointF point = target(QStringLiteral("button \"Save\"")).frame.center();
    ASSERT_TRUE(driver().ownsPoint(point));
    const int since = mark();
    driver().clickAt(point);
    // GTK 3 takes the first click on its window behind another as the window manager's: the
    // window comes in front and the button is not pressed.
    if (GetParam() != Toolkit::gtk3) {
        EXPECT_TRUE(waitForLine(pressed(QStringLiteral("save")), since, 10s))
            << qPrintable(lines().mid(since).join(u'\n'));
    }
    EXPECT_EQ(s_poster->pointerPosition(), userPointer);
}

TEST_P(InputDriverDesktopTest, OnlyPointsOfTheSharedWindowAreOwned)
{
    bringFront(false);
    const QRectF window = windowFrame();
    const QPointF covered(1300, 100);
    EXPECT_FALSE(driver().ownsPoint(covered)) << "another program's window";
    EXPECT_TRUE(driver().ownsPoint(target(QStringLiteral("button \"Save\"")).frame.center()));
    EXPECT_FALSE(driver().ownsPoint(QPointF(window.right() + 50, window.center().y())));
}

// The user holds Shift while the agent types in front: the typed text is not shifted, and the
// user's Shift is held again afterwards.
TEST_P(InputDriverDesktopTest, ModifiersTheUserHoldsAreReleasedAndRestored)
{
    if (withoutTextAccess())
        GTEST_SKIP() << "the web page types by keys, in the table";
    X11Connection x11;
    const xcb_setup_t* setup = xcb_get_setup(x11.get());
    auto reply = adoptReply(xcb_get_keyboard_mapping_reply(
        x11.get(), xcb_get_keyboard_mapping(x11.get(), setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr));
    ASSERT_TRUE(reply);
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const KeyboardMapping map(setup->min_keycode, reply->keysyms_per_keycode,
                              {keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply.get())});
    const auto shift = map.find(KeySymbols::shiftL);
    ASSERT_TRUE(shift);
    const auto held = [&] {
        auto keymap = adoptReply(xcb_query_keymap_reply(x11.get(), xcb_query_keymap(x11.get()), nullptr));
        return keymap && ((keymap->keys[shift->keycode / 8] >> (shift->keycode % 8)) & 1);
    };

    bringFront(true);
    const OutlineTarget search = target(QStringLiteral("textbox \"Search\""));
    focus(search);
    setText(search, QString());
    xcb_test_fake_input(x11.get(), XCB_KEY_PRESS, shift->keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
    xcb_flush(x11.get());
    ASSERT_TRUE(spinUntil(held, 5s));
    const int since = mark();
    driver().typeKeys(QStringLiteral("ab"));
    const bool stillHeld = held();
    xcb_test_fake_input(x11.get(), XCB_KEY_RELEASE, shift->keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
    xcb_flush(x11.get());
    EXPECT_TRUE(waitForLine(QStringLiteral("text search ab"), since, 10s))
        << qPrintable(lines().mid(since).join(u'\n'));
    EXPECT_TRUE(stillHeld) << "the user's Shift is held again";
}

// Another window comes in front while the driver types in front: the driver brings the program
// back through the window manager and goes on, so no key lands in the other window.
TEST_P(InputDriverDesktopTest, TypingBringsTheProgramBackWhenAnotherWindowComesInFront)
{
    if (withoutTextAccess())
        GTEST_SKIP() << "the web page types by keys, in the table";
    bringFront(true);
    const OutlineTarget search = target(QStringLiteral("textbox \"Search\""));
    focus(search);
    setText(search, QString());
    bool stolen = false;
    m_watch->afterKeyDown = [&] {
        if (stolen)
            return;
        stolen = true;
        X11WindowControl().activate(s_otherWindow);
        spinUntil([&] { return !fixtureFront(); }, 5s);
    };
    const int since = mark();
    driver().typeKeys(QStringLiteral("abc"));
    EXPECT_TRUE(stolen);
    EXPECT_TRUE(waitForLine(QStringLiteral("text search abc"), since, 10s))
        << qPrintable(lines().mid(since).join(u'\n'));
    EXPECT_TRUE(fixtureFront());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, InputDriverDesktopTest, testing::Values(Toolkit::qt, Toolkit::gtk3, Toolkit::gtk4, Toolkit::chromium,
                                                                                  Toolkit::firefox),
                         [](const testing::TestParamInfo<Toolkit>& info) { return std::string(test::toolkitName(info.param)); });

} // namespace
} // namespace kavo
