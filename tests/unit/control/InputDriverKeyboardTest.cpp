// The input driver's keyboard side on fakes: chords, typing, typing into elements, form fill
// and pop-up choice.
#include "unit/control/InputDriverFixture.h"

#include "Kavo/platform/task/CancelledError.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

TEST_F(InputDriverTest, ChordsAndWhatTheyPress)
{
    struct Case {
        QString keys;
        QString typed;    // what reaches the keyboard, in FakeEventPoster::typed() form
        QString failure;  // the error text; empty: success with a "key" entry
    };
    const Case cases[] = {
        {"enter", "<return>", ""},
        {"shift+tab", "shift+<tab>", ""},
        {"a", "a", ""},
        {"ctrl+a", "ctrl+a", ""},
        {"cmd+a", "ctrl+a", ""},
        {"CMD+SHIFT+Z", "ctrl+shift+z", ""},
        {"CMD+UP", "ctrl+<home>", ""},
        {"cmd+arrowdown", "ctrl+<end>", ""},
        {"META+Y", "ctrl+y", ""},
        {"delete backspace", "<delete><backspace>", ""},
        {"PageDown Escape 7", "<pagedown><escape>7", ""},
        {"", "", ""},
        {"   ", "", ""},
        {"cmd+c", "", "local_method_forbidden: cmd+c"},
        {"alt+f4", "", "local_method_forbidden: ALT"},
        {"F5", "", "local_method_forbidden: F5"},
        {"+", "", "local_method_forbidden: +"},
        {"ENTER CMD+C", "<return>", "local_method_forbidden: CMD+C"},
    };
    for (const Case& c : cases) {
        events.clear();
        driver().timeline().clear();
        EXPECT_EQ(failure([&] { driver().press(c.keys); }), c.failure) << qPrintable(c.keys);
        EXPECT_EQ(events.typed(), c.typed) << qPrintable(c.keys);
        EXPECT_EQ(events.events(Kind::keyUp).size(), events.events(Kind::keyDown).size()) << qPrintable(c.keys);
        if (c.failure.isEmpty()) {
            ASSERT_EQ(driver().timeline().size(), 1) << qPrintable(c.keys);
            EXPECT_EQ(driver().timeline().front().value("type").toString(), "key");
            EXPECT_EQ(driver().timeline().front().value("element").toString(), c.keys);
        } else {
            EXPECT_TRUE(driver().timeline().isEmpty()) << qPrintable(c.keys);
        }
    }
}

TEST_F(InputDriverTest, KeysGoToTheSystemInFrontAndToTheWindowBehind)
{
    const auto before = clock.monotonic();
    driver().press("TAB");
    EXPECT_EQ(clock.monotonic() - before, 40ms);
    setFront(true);
    driver().press("TAB");
    const auto downs = events.events(Kind::keyDown);
    ASSERT_EQ(downs.size(), 2);
    EXPECT_EQ(downs[0].destination, KeyDestination::toProcess(appPid, sharedNumber));
    EXPECT_EQ(downs[1].destination, KeyDestination::toSystem());

    // Another window comes in front between a press and its release: the release still goes to
    // the system, or the key would stay down there.
    events.clear();
    events.onEvent([&](const FakeEventPoster::Event& event) {
        if (event.kind == Kind::keyDown)
            setFront(false);
    });
    driver().press("TAB");
    const auto ups = events.events(Kind::keyUp);
    ASSERT_EQ(ups.size(), 1);
    EXPECT_EQ(ups[0].destination, KeyDestination::toSystem());
}

TEST_F(InputDriverTest, NothingIsTypedIntoAFocusedPasswordField)
{
    const AXElement password = add({.role = QStringLiteral("AXTextField"), .subrole = QStringLiteral("AXSecureTextField"),
                                    .frame = QRectF(150, 100, 200, 24)});
    ax.link(app, QStringLiteral("AXFocusedUIElement"), password);
    struct Case {
        const char* what;
        std::function<void(InputDriver&)> action;
        QString typed;
        QString failure;
    };
    const Case cases[] = {
        {"a letter chord", [](InputDriver& d) { d.press("S"); }, "", "local_sign_in_required"},
        {"a shifted digit chord", [](InputDriver& d) { d.press("SHIFT+1"); }, "", "local_sign_in_required"},
        {"space", [](InputDriver& d) { d.press("SPACE"); }, "", "local_sign_in_required"},
        {"keys that type nothing", [](InputDriver& d) { d.press("TAB CMD+A BACKSPACE"); }, "<tab>ctrl+a<backspace>", ""},
        {"typing keys", [](InputDriver& d) { d.typeKeys("hunter2"); }, "", "local_sign_in_required"},
        {"typing into it", [&](InputDriver& d) { d.type("hunter2", password); }, "", "local_sign_in_required"},
        {"a fill on a recognised-text target over it",
         [&](InputDriver& d) { d.fill({app, QRectF(150, 100, 200, 24), "text", false, "text", true}, "hunter2", windowFrame); },
         "", "local_sign_in_required"},
        {"a fill of the field marked secure",
         [&](InputDriver& d) { d.fill({password, QRectF(150, 100, 200, 24), "textbox", true, "textbox"}, "x", windowFrame); },
         "", "local_sign_in_required"},
    };
    for (const Case& c : cases) {
        events.clear();
        EXPECT_EQ(failure([&] { c.action(driver()); }), c.failure) << c.what;
        EXPECT_EQ(events.typed(), c.typed) << c.what;
    }
    EXPECT_TRUE(ax.writes().isEmpty());
}

TEST_F(InputDriverTest, TypingKeys)
{
    // Waits: 0.12 s a character (the middle of the random pause), 0.1 s after each remapped key
    // and before the keyboard is restored.
    struct Case {
        const char* what;
        QString text;
        QString typed;
        int remaps;
        std::chrono::milliseconds waited;
    };
    const Case cases[] = {
        {"a line feed is the return key", "a\nb", "a<return>b", 0, 360ms},
        {"a carriage return and line feed are one return", "a\r\nb", "a<return>b", 0, 360ms},
        {"a lone carriage return", "a\rb", "a<return>b", 0, 360ms},
        {"a tab is the tab key", "a\tb", "a<tab>b", 0, 360ms},
        {"other control characters are dropped", QStringLiteral("a\u0007b"), "ab", 0, 360ms},
        {"characters the keymap lacks are remapped once each", QStringLiteral("é😀é"), QStringLiteral("é😀é"), 2, 660ms},
        {"a cluster of code points goes key by key", QStringLiteral("e\u0301"), QStringLiteral("e\u0301"), 1, 320ms},
    };
    std::set<char32_t> keymap;
    for (char32_t c = 0x20; c < 0x7f; ++c)
        keymap.insert(c);
    events.setKeymap(keymap);
    for (const Case& c : cases) {
        events.clear();
        const int remapsBefore = events.remaps();
        const auto before = clock.monotonic();
        driver().typeKeys(c.text);
        EXPECT_EQ(events.typed(), c.typed) << c.what;
        EXPECT_EQ(events.remaps() - remapsBefore, c.remaps) << c.what;
        EXPECT_EQ(events.events(Kind::restore).size(), c.remaps ? 1 : 0) << c.what << ": restored at the end";
        if (c.remaps) {
            EXPECT_EQ(events.events().back().kind, Kind::restore) << c.what;
        }
        EXPECT_EQ(clock.monotonic() - before, c.waited) << c.what;
    }
    EXPECT_TRUE(driver().timeline().isEmpty()) << "typing keeps no entry of its own";
}

TEST_F(InputDriverTest, TypingGuardBringsTheApplicationBack)
{
    setFront(true);
    // Another application comes in front after the first character.
    int downs = 0;
    events.onEvent([&](const FakeEventPoster::Event& event) {
        if (event.kind == Kind::keyDown && ++downs == 1)
            setFront(false);
    });
    driver().typeKeys("ab");
    EXPECT_EQ(events.typed(), "ab") << "brought back in front by the write";
    const auto writes = ax.writes();
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const auto& w) { return w.attribute == u"AXFrontmost"; }));

    // The application cannot be brought back.
    events.clear();
    downs = 0;
    setFront(true);
    ax.onSet(app, QStringLiteral("AXFrontmost"), [](FakeAccessibility&, const AXElement&, const AXValue&) {
        return AXError::success;
    });
    EXPECT_EQ(failure([&] { driver().typeKeys("abc"); }), "local_method_forbidden: another app came in front while typing");
    EXPECT_EQ(events.typed(), "a");
}

TEST_F(InputDriverTest, CancellationStopsTyping)
{
    const AXElement field = textField("field", "");
    int writes = 0;
    ax.onSet(field, QStringLiteral("AXSelectedText"), [&](FakeAccessibility&, const AXElement&, const AXValue&) {
        if (++writes == 2)
            cancellation.cancel();
        return AXError::success;
    });
    EXPECT_THROW(driver().type("abcdef", field), CancelledError);
    EXPECT_EQ(writes, 2);

    events.onEvent([&](const FakeEventPoster::Event&) {});
    EXPECT_THROW(driver().typeKeys("abc"), CancelledError);
    EXPECT_TRUE(events.events().isEmpty());
}

TEST_F(InputDriverTest, TypingIntoAnElement)
{
    struct Case {
        const char* what;
        QString value;
        AXRange selection;
        bool selectedTextWrites; // "AXSelectedText" can be written
        bool valueWrites;        // "AXValue" can be written
        QString text;
        QString after;
        QString typed; // keys sent
    };
    const Case cases[] = {
        {"each character replaces the selection", "Hello world", {6, 5}, true, true, "there", "Hello there", ""},
        {"inserted at the caret", "Hello world", {5, 0}, true, true, ",", "Hello, world", ""},
        {"no selected-text writes: spliced into the value at the caret", "Dear Sir\nbody of the letter", {5, 3},
         false, true, "Madam", "Dear Madam\nbody of the letter", ""},
        {"spliced after an emoji before the caret", QStringLiteral("😀ab"), {2, 0}, false, true, "X",
         QStringLiteral("😀Xab"), ""},
        {"neither writes: typed with keys", "keep", {4, 0}, false, false, "me", "keep", "me"},
    };
    for (const Case& c : cases) {
        events.clear();
        const AXElement field = textField(c.what, c.value);
        ax.setAttribute(field, QStringLiteral("AXSelectedTextRange"), c.selection);
        if (!c.selectedTextWrites)
            ax.onSet(field, QStringLiteral("AXSelectedText"),
                     [](FakeAccessibility&, const AXElement&, const AXValue&) { return AXError::attributeUnsupported; });
        if (!c.valueWrites)
            ax.onSet(field, QStringLiteral("AXValue"),
                     [](FakeAccessibility&, const AXElement&, const AXValue&) { return AXError::attributeUnsupported; });
        driver().type(c.text, field);
        EXPECT_EQ(value(field), c.after) << c.what;
        EXPECT_EQ(events.typed(), c.typed) << c.what;
    }
    // The caret after a splice lies after the text.
    const AXElement last = ax.element("spliced after an emoji before the caret");
    EXPECT_EQ(ax.copyAttributeValue(last, QStringLiteral("AXSelectedTextRange")).value.range(), (AXRange {3, 0}));
}

TEST_F(InputDriverTest, FillAFieldByAccessibility)
{
    struct Case {
        const char* what;
        QString role;
        QString before;
        QString text;
        QString after;
        AXRange selected; // the new text, selected at the end
    };
    const Case cases[] = {
        {"a text field is replaced", "AXTextField", "old name", "Grace", "Grace", {0, 5}},
        {"a text area holding a line gets a new line", "AXTextArea", "First line", "Second", "First line\nSecond", {11, 6}},
        {"a text area ending in a line break", "AXTextArea", "First\n", "Second", "First\nSecond", {6, 6}},
        {"a text area of blanks is replaced", "AXTextArea", "  \n ", "Text", "Text", {0, 4}},
        {"an empty value empties the field", "AXTextField", "old", "", "", {0, 0}},
        {"an emoji before the new text's place", "AXTextArea", QStringLiteral("😀 note"), "more",
         QStringLiteral("😀 note\nmore"), {8, 4}},
    };
    for (const Case& c : cases) {
        const AXElement field = textField(c.what, c.before, c.role);
        const OutlineTarget target {field, QRectF(150, 100, 200, 24), "textbox", false, "textbox \"x\""};
        driver().timeline().clear();
        driver().fill(target, c.text, windowFrame);
        EXPECT_EQ(value(field), c.after) << c.what;
        EXPECT_EQ(ax.copyAttributeValue(field, QStringLiteral("AXSelectedTextRange")).value.range(), c.selected) << c.what;
        EXPECT_EQ(timelineTypes(), QStringList {"type"}) << c.what;
    }
    EXPECT_TRUE(events.events(Kind::keyDown).isEmpty()) << "all through the accessibility service";
}

// Standard error, written to a file while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture()
        : m_file(std::tmpfile())
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        restore();
        std::fclose(m_file);
    }
    std::string text()
    {
        restore();
        std::string written;
        std::rewind(m_file);
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            written.append(buffer, n);
        return written;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    std::FILE* m_file;
    int m_saved = -1;
};

TEST_F(InputDriverTest, TheControlLogsFillLineSaysHowLongTheContentIsNotWhatItHolds)
{
    const AXElement field = textField("a field", "", "AXTextField");
    const OutlineTarget target {field, QRectF(150, 100, 200, 24), "textbox", false, "textbox \"x\""};
    qputenv("KAVO_CONTROL_LOG", "");
    StandardErrorCapture capture;
    driver().fill(target, "hunter2 secret", windowFrame);
    const std::string written = capture.text();
    qunsetenv("KAVO_CONTROL_LOG");
    EXPECT_NE(written.find("kavo fill landed=\"chars=14\" front="), std::string::npos) << written;
    EXPECT_EQ(written.find("hunter2"), std::string::npos) << written;
}

TEST_F(InputDriverTest, FillThatDidNotTake)
{
    struct Case {
        const char* what;
        bool front;
        QString before;
        QString text;
        QString failure;
        QString typed;
    };
    const Case cases[] = {
        // The keys go to the window and do nothing.
        {"a in banana in the background: the field is unchanged", false, "banana", "a",
         "unsupported: the field did not take the text", "a"},
        {"in the background the text never appeared", false, "", "hello", "unsupported: the field did not take the text",
         "hello"},
        // In front the keyboard redoes it: the pretend application takes keys after a select-all.
        {"in front: clicked, select all, typed", true, "banana", "a", "", "ctrl+aa"},
    };
    for (const Case& c : cases) {
        events.clear();
        setFront(c.front);
        const AXElement field = textField(c.what, c.before);
        for (const char* attribute : {"AXSelectedText", "AXValue"})
            ax.onSet(field, QLatin1String(attribute),
                     [](FakeAccessibility&, const AXElement&, const AXValue&) { return AXError::cannotComplete; });
        ax.setAttribute(field, QStringLiteral("AXFocused"), true);
        bool selectedAll = false;
        events.onEvent([&](const FakeEventPoster::Event& event) {
            if (event.kind != Kind::keyDown || event.destination != KeyDestination::toSystem())
                return;
            if (event.modifiers.control)
                selectedAll = true;
            else if (selectedAll)
                ax.setAttribute(field, QStringLiteral("AXValue"), QString(QChar(event.key.character)));
        });
        driver().timeline().clear();
        const OutlineTarget target {field, QRectF(150, 100, 200, 24), "textbox", false, "textbox"};
        EXPECT_EQ(failure([&] { driver().fill(target, c.text, windowFrame); }), c.failure) << c.what;
        EXPECT_EQ(events.typed().right(c.typed.size()), c.typed) << c.what;
        EXPECT_EQ(timelineTypes().contains("type"), c.failure.isEmpty()) << c.what;
    }
    events.onEvent({});

    // A field that shows no text at all cannot tell: the writes' success stands.
    const AXElement blind = add({.role = QStringLiteral("AXTextField"), .frame = QRectF(150, 300, 200, 24),
                                 .settable = {QStringLiteral("AXFocused"), QStringLiteral("AXSelectedText"),
                                              QStringLiteral("AXSelectedTextRange")}});
    setFront(false);
    EXPECT_EQ(failure([&] { driver().fill({blind, QRectF(150, 300, 200, 24), "textbox", false, "textbox"}, "x", windowFrame); }),
              "");
}

TEST_F(InputDriverTest, ChoosingAPopUpOption)
{
    struct Case {
        const char* what;
        QString option;
        bool menuOpen; // the items are there before the pop-up is opened
        QString chosen;  // the item pressed; empty: none
        QString failure;
    };
    const Case cases[] = {
        {"the title in any case, blanks trimmed", "  Large ", true, "Large", ""},
        {"the first title beginning with it", "me", true, "Medium", ""},
        {"an exact title before a prefix", "small", true, "Small", ""},
        {"items that appear once the pop-up opens", "Large", false, "Large", ""},
        {"an option the menu lacks", "Huge", true, "", "not found: option Huge"},
    };
    int round = 0;
    for (const Case& c : cases) {
        events.clear();
        const QString prefix = QString::number(++round) + QStringLiteral(" item ");
        const AXElement popUp = add({.role = QStringLiteral("AXPopUpButton"), .frame = QRectF(150, 200, 120, 24),
                                     .actions = {QStringLiteral("AXPress")}});
        const auto addMenu = [popUp, prefix](FakeAccessibility& fake) {
            std::vector<FakeElement> items;
            for (const char* title : {"Smaller", "Small", "Medium", "Large"})
                items.push_back({.id = prefix + QLatin1String(title), .role = QStringLiteral("AXMenuItem"),
                                 .title = QLatin1String(title), .actions = {QStringLiteral("AXPress")}});
            fake.add(popUp, FakeElement {.role = QStringLiteral("AXMenu"), .children = std::move(items)});
        };
        if (c.menuOpen)
            addMenu(ax);
        else
            ax.onAction(popUp, QStringLiteral("AXPress"), [addMenu](FakeAccessibility& fake, const AXElement&) {
                addMenu(fake);
                return AXError::success;
            });
        const int performedBefore = int(ax.performed().size());
        driver().timeline().clear();
        const OutlineTarget target {popUp, QRectF(150, 200, 120, 24), "combobox", false, "combobox \"Size\""};
        EXPECT_EQ(failure([&] { driver().fill(target, c.option, windowFrame); }), c.failure) << c.what;
        const auto performed = ax.performed().mid(performedBefore);
        QString chosen;
        for (const auto& p : performed)
            for (const char* title : {"Smaller", "Small", "Medium", "Large"})
                if (p.element == ax.element(prefix + QLatin1String(title)))
                    chosen = QLatin1String(title);
        EXPECT_EQ(chosen, c.chosen) << c.what;
        if (c.failure.isEmpty()) {
            EXPECT_EQ(timelineTypes(), QStringList {"click"}) << c.what;
        } else {
            EXPECT_EQ(events.typed(), "<escape>") << c.what;
            EXPECT_EQ(timelineTypes(), QStringList {"key"}) << c.what << ": only the escape's own entry";
        }
    }
}

TEST_F(InputDriverTest, FillByKeyboardForRecognisedText)
{
    setFront(true);
    const OutlineTarget target {app, QRectF(300, 300, 100, 20), "text", false, "text \"Name\"", true};
    driver().fill(target, "Ada", windowFrame);
    EXPECT_EQ(events.typed(), "ctrl+aAda");
    EXPECT_EQ(events.events(Kind::leftDown).front().at, QPointF(350, 310));
    EXPECT_EQ(timelineTypes(), (QStringList {"key", "type"}));

    cover(QRectF(250, 250, 300, 300));
    EXPECT_EQ(failure([&] { driver().fill(target, "Ada", windowFrame); }),
              "local_method_forbidden: the window is not on screen");
}

TEST_F(InputDriverTest, FillInAWebPageInFrontByKeyboard)
{
    struct Case {
        const char* what;
        QString role;
        QString typed;
    };
    const Case cases[] = {
        {"a field: everything selected and replaced", "AXTextField", "ctrl+aHi"},
        {"a text area: the caret to the end, the text added", "AXTextArea", "ctrl+<end>Hi"},
    };
    setFront(true);
    const AXElement page = add({.role = QStringLiteral("AXWebArea"), .frame = QRectF(100, 80, 900, 600)});
    for (const Case& c : cases) {
        events.clear();
        const QRectF frame(200, 200, 200, 30);
        const AXElement field = ax.add(page, FakeElement {.role = c.role, .value = QStringLiteral("old"), .frame = frame,
                                                          .attributes = {{QStringLiteral("AXFocused"), true}}});
        driver().timeline().clear();
        driver().fill({field, frame, "textbox", false, "textbox"}, "Hi", windowFrame);
        EXPECT_EQ(events.typed(), c.typed) << c.what;
        EXPECT_EQ(events.events(Kind::leftDown).size(), 1) << c.what << ": one focusing click";
        EXPECT_EQ(timelineTypes(), (QStringList {"key", "type"})) << c.what;
        EXPECT_TRUE(ax.writes().isEmpty()) << c.what << ": nothing written to the page";
        ax.remove(field);
    }
}

TEST_F(InputDriverTest, TypingIntoAWebFieldBehindAnotherWindowGoesByKeysToTheWindow)
{
    const AXElement page = add({.role = QStringLiteral("AXWebArea"), .frame = QRectF(100, 80, 900, 600)});
    const AXElement field = ax.add(page, FakeElement {.role = QStringLiteral("AXTextField"), .value = QStringLiteral("old"),
                                                      .frame = QRectF(200, 200, 200, 30)});
    ax.setAttribute(field, QStringLiteral("AXSelectedTextRange"), AXRange {3, 0});
    driver().type("Hi", field);
    EXPECT_EQ(events.typed(), "Hi");
    const auto downs = events.events(Kind::keyDown);
    ASSERT_FALSE(downs.isEmpty());
    EXPECT_EQ(downs.front().destination, KeyDestination::toProcess(appPid, sharedNumber));
    EXPECT_TRUE(ax.writes().isEmpty()) << "nothing written to the page";
}

TEST_F(InputDriverTest, CharacterDelayIsRandomWithinItsBounds)
{
    QList<std::pair<double, double>> asked;
    AccessibilityOutline reader(ax, windows, appPid, sharedNumber);
    InputDriver d(reader, {ax, windows, events, clock, [&](double low, double high) {
                               asked.append({low, high});
                               return high;
                           }});
    EXPECT_EQ(d.characterDelay(), 155ms);
    EXPECT_EQ(asked, (QList<std::pair<double, double>> {{0.085, 0.155}}));
    InputDriver own(reader, {ax, windows, events, clock});
    for (int i = 0; i < 50; ++i) {
        const auto delay = own.characterDelay();
        EXPECT_GE(delay, 85ms);
        EXPECT_LE(delay, 155ms);
    }
}

TEST_F(InputDriverTest, APasswordFieldFocusedBehindAnotherWindowIsStillRefused)
{
    // The toolkit reports no focused element while its window is not active, or the window
    // itself (GTK 4), yet keys sent to the window reach the field the driver focused.
    ax.link(app, QStringLiteral("AXFocusedUIElement"), window);
    const QRectF frame(150, 100, 200, 24);
    const AXElement password = add({.role = QStringLiteral("AXTextField"), .subrole = QStringLiteral("AXSecureTextField"),
                                    .frame = frame, .settable = {QStringLiteral("AXFocused")}});
    const AXElement name = add({.role = QStringLiteral("AXTextField"), .frame = QRectF(150, 140, 200, 24),
                                .settable = {QStringLiteral("AXFocused")}});
    driver().click({password, frame, "textbox", true, "textbox \"Password\""}, windowFrame);
    EXPECT_EQ(failure([&] { driver().press("A"); }), "local_sign_in_required");
    EXPECT_EQ(failure([&] { driver().typeKeys("abc"); }), "local_sign_in_required");
    // A real click whose hit test answers with the text inside the field.
    ax.add(password, FakeElement {.role = QStringLiteral("AXStaticText"), .frame = frame});
    driver().clickAt(frame.center());
    EXPECT_EQ(failure([&] { driver().typeKeys("abc"); }), "local_sign_in_required");
    // A browser reports its document as the focus.
    ax.link(app, QStringLiteral("AXFocusedUIElement"), add({.role = QStringLiteral("AXWebArea")}));
    EXPECT_EQ(failure([&] { driver().typeKeys("abc"); }), "local_sign_in_required");
    // A click on the field's label elsewhere focused it: the field says so itself.
    const QRectF labelFrame(150, 300, 80, 20);
    add({.role = QStringLiteral("AXStaticText"), .frame = labelFrame});
    driver().clickAt(labelFrame.center());
    ax.setAttribute(password, QStringLiteral("AXFocused"), true);
    EXPECT_EQ(failure([&] { driver().typeKeys("abc"); }), "local_sign_in_required");
    ax.setAttribute(password, QStringLiteral("AXFocused"), false);
    driver().click({name, QRectF(150, 140, 200, 24), "textbox", false, "textbox \"Name\""}, windowFrame);
    EXPECT_EQ(failure([&] { driver().press("A"); }), "");
    EXPECT_EQ(events.typed(), "a");
}

TEST_F(InputDriverTest, AnOptionTheActionDidNotChooseIsChosenByKeys)
{
    const AXElement popUp = add({.role = QStringLiteral("AXPopUpButton"), .value = QStringLiteral("Medium"),
                                 .frame = QRectF(150, 200, 120, 24), .attributes = {{QStringLiteral("AXExpanded"), false}},
                                 .actions = {QStringLiteral("AXPress")}});
    std::vector<FakeElement> items;
    const QStringList titles {"Smaller", "Small", "Medium", "Large"};
    for (const QString& title : titles)
        items.push_back({.role = QStringLiteral("AXMenuItem"), .title = title, .actions = {QStringLiteral("AXPress")}});
    ax.add(popUp, FakeElement {.role = QStringLiteral("AXMenu"), .children = std::move(items)});
    ax.onAction(popUp, QStringLiteral("AXPress"), [](FakeAccessibility& fake, const AXElement& e) {
        fake.setAttribute(e, QStringLiteral("AXExpanded"), true);
        return AXError::success;
    });
    // The pretend pop-up's list: home, downs, and return takes the item it stands on.
    int at = -1;
    bool takesKeys = true;
    events.onEvent([&](const FakeEventPoster::Event& event) {
        if (event.kind != Kind::keyDown || !takesKeys)
            return;
        if (event.key == EventKey::named(EventKey::Name::home))
            at = 0;
        else if (event.key == EventKey::named(EventKey::Name::down))
            ++at;
        else if (event.key == EventKey::named(EventKey::Name::returnKey) && at >= 0)
            ax.setAttribute(popUp, QStringLiteral("AXValue"), titles[at]);
    });
    const OutlineTarget target {popUp, QRectF(150, 200, 120, 24), "combobox", false, "combobox \"Size\""};
    driver().fill(target, "large", windowFrame);
    EXPECT_EQ(value(popUp), "Large");
    EXPECT_EQ(events.typed(), "<home><down><down><down><return>");
    EXPECT_EQ(timelineTypes(), QStringList {"click"});

    takesKeys = false;
    EXPECT_EQ(failure([&] { driver().fill(target, "small", windowFrame); }),
              "unsupported: choose (the option was not taken)");
    EXPECT_EQ(timelineTypes(), QStringList {"click"});
}

} // namespace
} // namespace kavo::test
