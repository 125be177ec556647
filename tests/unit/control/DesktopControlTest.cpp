// The desktop control on fakes: construction refusals, the dispatcher's argument rules and
// errors, the cache and reference rules, tracing, identity sightings and recording mode.
#include "DesktopControlFixture.h"
#include "support/RunTask.h"

#include <QThread>

#include <QJsonObject>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

TEST_F(DesktopControlTest, constructionRefusesInOrder)
{
    struct Case {
        const char* what;
        bool trusted;
        QList<WindowInfo> list;
        QString applicationID;
        QString error;
    };
    const WindowInfo shared {.number = sharedNumber, .ownerPID = appPid, .bounds = windowFrame, .name = {}, .onScreen = true};
    WindowInfo ownerless = shared;
    ownerless.ownerPID = 0;
    const QString permission = QStringLiteral("local_method_forbidden: Accessibility permission is off");
    const QString unavailable = QStringLiteral("Source unavailable");
    const QString denied = QStringLiteral("local_method_forbidden: Kavo does not operate this app");
    const Case cases[] = {
        {"untrusted, even for a closed window", false, {}, QStringLiteral("org.example.Notes"), permission},
        {"a closed window", true, {}, QStringLiteral("org.example.Notes"), unavailable},
        {"a window without an owner", true, {ownerless}, QStringLiteral("org.example.Notes"), unavailable},
        {"a terminal", true, {shared}, QStringLiteral("org.gnome.Terminal"), denied},
        {"a terminal known by its window class", true, {shared}, QStringLiteral("XTerm"), denied},
        {"a password manager", true, {shared}, QStringLiteral("org.keepassxc.KeePassXC"), denied},
        {"a system monitor", true, {shared}, QStringLiteral("gnome-system-monitor"), denied},
        {"Kavo itself", true, {shared}, QStringLiteral("dev.kavo.Kavo"), denied},
        {"an ordinary application", true, {shared}, QStringLiteral("org.example.Notes"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ax.setTrusted(c.trusted);
        windows.setWindows(c.list);
        wm.setApplicationID(sharedNumber, c.applicationID);
        const int lookups = windows.lookups();
        const int applications = ax.calls(FakeAccessibility::Method::application);
        QString error;
        try {
            DesktopControl made(sharedNumber, services(), settings());
        } catch (const KavoError& e) {
            error = e.message();
        }
        EXPECT_EQ(error, c.error);
        if (!c.trusted) {
            EXPECT_EQ(windows.lookups(), lookups) << "the window list is read before the permission check";
        }
        if (c.error == denied) {
            EXPECT_EQ(ax.calls(FakeAccessibility::Method::application), applications)
                << "an element of a denied application was made";
        }
    }
}

TEST_F(DesktopControlTest, anApplicationWithoutIdIsUnknownAndItsUrlIsEncoded)
{
    wm.setApplicationID(sharedNumber, QString());
    EXPECT_EQ(control().bundle(), QStringLiteral("unknown"));
    EXPECT_EQ(control().handle(QStringLiteral("currentUrl")), QJsonValue(QStringLiteral("https://agent.example/desktop/unknown")));
    DesktopControl spaced = [&]() -> DesktopControl {
        wm.setApplicationID(sharedNumber, QStringLiteral("my app/x"));
        return DesktopControl(sharedNumber, services(), settings());
    }();
    EXPECT_EQ(spaced.handle(QStringLiteral("currentUrl")).toString(),
              QStringLiteral("https://agent.example/desktop/my%20app%2Fx"));
}

TEST_F(DesktopControlTest, argumentRulesAndErrors)
{
    struct Case {
        const char* method;
        const char* args;
        QString error;
    };
    const QString forbidden = QStringLiteral("local_method_forbidden");
    const QString invalid = QStringLiteral("local_method_forbidden: invalid pointer target");
    const QString missing = QStringLiteral("local_method_forbidden: missing ref");
    const Case cases[] = {
        {"openFile", "[]", forbidden},
        {"ReadPage", "[]", forbidden},
        {"typeText", "[5]", forbidden},
        {"typeText", "[]", forbidden},
        {"pressKey", "[null]", forbidden},
        {"pointer", "[]", invalid},
        {"pointer", R"(["left_click"])", invalid},
        {"pointer", R"(["left_click", {"x": "5", "y": 5}])", invalid},
        {"pointer", R"(["left_click", {"x": 5}])", invalid},
        {"pointer", R"(["left_click", {"type": "ref"}])", missing},
        {"pointer", R"(["left_click", {"type": "ref", "ref": 3}])", missing},
        {"formInput", "[]", missing},
        {"formInput", R"(["ref_99", "x"])", QStringLiteral("stale element reference")},
        // A point of the window where no target lies, while another application is in front.
        {"pointer", R"(["left_click", {"x": 700, "y": 600}])", QStringLiteral("Nothing to click at that point")},
        // Outside the window.
        {"pointer", R"(["left_click", {"x": 950, "y": 20}])", QStringLiteral("Nothing to click at that point")},
        {"typeText", R"(["hello"])", QStringLiteral("No text field is focused")},
        {"redactSensitiveText", R"([1, 2])", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.args);
        EXPECT_EQ(failing(QString::fromLatin1(c.method), args(c.args)), c.error);
    }
}

TEST_F(DesktopControlTest, valuesOfTheMethods)
{
    const QJsonValue outline = control().handle(QStringLiteral("readPage"));
    ASSERT_TRUE(outline.isString());
    EXPECT_TRUE(outline.toString().contains(QStringLiteral("button \"Save\"")));
    EXPECT_TRUE(control().handle(QStringLiteral("pageText")).toString().contains(QStringLiteral("Ada Lovelace")));
    EXPECT_TRUE(control().handle(QStringLiteral("redactSensitiveText")).isNull());
    EXPECT_TRUE(control().handle(QStringLiteral("pointer"), args(R"(["move", {"x": 700, "y": 600}])")).isNull());
}

TEST_F(DesktopControlTest, aWindowThatCannotBeReadAndIsGoneFails)
{
    control();
    ax.remove(window);
    windows.setWindows({});
    EXPECT_EQ(failing(QStringLiteral("readPage")),
              QStringLiteral("The shared window cannot be read. Bring it back on screen."));
}

TEST_F(DesktopControlTest, aVisualOnlyApplicationGetsThePlaceholder)
{
    visualOnly = {QStringLiteral("org.example.Notes")};
    const QString outline = control().handle(QStringLiteral("readPage")).toString();
    EXPECT_EQ(outline, QStringLiteral("Scroll areas (layout only; offscreen content is not visual proof): {\"regions\":[]}"));
    EXPECT_EQ(outline.size(), 81);
}

// What the cache holds after each method shows in a reference resolved after the button's
// label changed: a kept cache still knows it, a fresh reading does not and refuses it.
TEST_F(DesktopControlTest, cacheRulesAndStaleReferences)
{
    struct Case {
        const char* what;
        const char* method;
        const char* args;
        bool kept;
    };
    const Case cases[] = {
        {"pageText", "pageText", "[]", true},
        {"redactSensitiveText", "redactSensitiveText", "[]", true},
        {"currentUrl", "currentUrl", "[]", true},
        {"a move over no target", "pointer", R"(["move", {"x": 700, "y": 600}])", true},
        {"a hover over a target", "pointer", R"(["hover", {"x": 40, "y": 30}])", false},
        {"a click on a target", "pointer", R"(["left_click", {"x": 40, "y": 30}])", false},
        {"a key press", "pressKey", R"(["ENTER"])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ax.setAttribute(save, QStringLiteral("AXTitle"), QStringLiteral("Save"));
        const QString button = ref(QStringLiteral("button \"Save\""));
        ASSERT_FALSE(button.isEmpty());
        control().handle(QString::fromLatin1(c.method), args(c.args));
        ax.setAttribute(save, QStringLiteral("AXTitle"), QStringLiteral("Delete"));
        const QJsonArray click {QStringLiteral("left_click"),
                                QJsonObject {{"type", "ref"}, {"ref", button}}};
        EXPECT_EQ(failing(QStringLiteral("pointer"), click),
                  c.kept ? QString() : QStringLiteral("stale element reference"));
    }
}

TEST_F(DesktopControlTest, aFreshReadingKeepsAReferenceThatStillMeansTheSameElement)
{
    const QString box = ref(QStringLiteral("checkbox \"Remember\""));
    control().handle(QStringLiteral("pressKey"), args(R"(["ENTER"])"));
    EXPECT_EQ(failing(QStringLiteral("formInput"), QJsonArray {box, true}), QString());
    EXPECT_EQ(ax.copyAttributeValue(remember, QStringLiteral("AXValue")).value.integer(), 1);
}

TEST_F(DesktopControlTest, formInputOnToggles)
{
    struct Case {
        qint64 before;
        QJsonValue value;
        bool readable;
        qint64 after;
    };
    const Case cases[] = {
        {1, true, true, 1},         {0, QStringLiteral("yes"), true, 1}, {0, QStringLiteral("YES"), true, 1},
        {0, 1, true, 1},            {1, QStringLiteral("false"), true, 0}, {0, QStringLiteral("checked"), true, 1},
        {0, QStringLiteral("off"), false, 0}, {0, QStringLiteral("on"), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toVariant().toString().toStdString());
        ax.failAttribute(remember, QStringLiteral("AXValue"), AXError::success);
        ax.setAttribute(remember, QStringLiteral("AXValue"), c.before);
        const QString box = ref(QStringLiteral("checkbox \"Remember\""));
        if (!c.readable)
            ax.failAttribute(remember, QStringLiteral("AXValue"), AXError::cannotComplete);
        control().handle(QStringLiteral("formInput"), QJsonArray {box, c.value});
        ax.failAttribute(remember, QStringLiteral("AXValue"), AXError::success);
        EXPECT_EQ(ax.copyAttributeValue(remember, QStringLiteral("AXValue")).value.integer(), c.after);
    }
}

TEST_F(DesktopControlTest, typeTextOnlyIntoTheSharedWindow)
{
    const AXElement other = ax.add(app, FakeElement {.role = QStringLiteral("AXWindow"), .title = QStringLiteral("Other"),
                                                     .frame = QRectF(50, 800, 300, 200)});
    const AXElement otherField = ax.add(other, FakeElement {.role = QStringLiteral("AXTextField"), .value = QString(),
                                                            .frame = QRectF(60, 810, 100, 20),
                                                            .settable = {QStringLiteral("AXValue")}});
    ax.link(app, QStringLiteral("AXFocusedUIElement"), otherField);
    EXPECT_EQ(failing(QStringLiteral("typeText"), args(R"(["secret"])")), QStringLiteral("No text field is focused"));
    EXPECT_EQ(ax.copyAttributeValue(otherField, QStringLiteral("AXValue")).value.string(), QString());

    ax.link(app, QStringLiteral("AXFocusedUIElement"), name);
    EXPECT_EQ(failing(QStringLiteral("typeText"), args(R"(["Grace"])")), QString());
    EXPECT_EQ(ax.copyAttributeValue(name, QStringLiteral("AXValue")).value.string(), QStringLiteral("Grace"));
}

TEST_F(DesktopControlTest, pointerActionsAndTheHitTest)
{
    const AXElement icon = ax.add(save, FakeElement {.role = QStringLiteral("AXButton"), .title = QStringLiteral("Icon"),
                                                     .frame = QRectF(130, 75, 10, 10), .actions = {QStringLiteral("AXPress")}});
    struct Case {
        const char* what;
        QJsonArray args;
        int savePresses;
        int iconPresses;
    };
    const auto at = [](const char* action, double x, double y) {
        return QJsonArray {QString::fromLatin1(action), QJsonObject {{"x", x}, {"y", y}}};
    };
    const Case cases[] = {
        {"a click on one target", at("left_click", 25, 22), 1, 0},
        {"a click on nested targets takes the smaller", at("left_click", 32, 27), 0, 1},
        {"any other word is one click", at("right_click", 25, 22), 1, 0},
        {"a hover never clicks", at("hover", 25, 22), 0, 0},
        {"a double click by reference clicks twice", {}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonArray arguments = c.args;
        if (arguments.isEmpty())
            arguments = {QStringLiteral("double_click"),
                         QJsonObject {{"type", "ref"}, {"ref", ref(QStringLiteral("button \"Save\""))}}};
        const qsizetype before = ax.performed().size();
        control().handle(QStringLiteral("pointer"), arguments);
        int saves = 0, icons = 0;
        for (const auto& performed : ax.performed().mid(before)) {
            saves += performed.element == save && performed.action == QStringLiteral("AXPress");
            icons += performed.element == icon && performed.action == QStringLiteral("AXPress");
        }
        EXPECT_EQ(saves, c.savePresses);
        EXPECT_EQ(icons, c.iconPresses);
    }
}

TEST_F(DesktopControlTest, scrollByDefaults)
{
    struct Case {
        const char* args;
        QPointF at;
        int vertical;
        int horizontal;
    };
    const Case cases[] = {
        {"[]", {550, 400}, -400, 0},
        {R"([{"x": 100}])", {200, 400}, -400, 0},
        {R"(["x"])", {550, 400}, -400, 0},
        {R"([{"x": 10, "y": 20}, "up", 50])", {110, 70}, 50, 0},
        {R"([{"y": 30}, 7, "far"])", {550, 80}, -400, 0},
        {R"([{"x": 10, "y": 20}, "right", 10])", {110, 70}, 0, -10},
    };
    // Nothing under the point scrolls by bars, so the wheel goes there, the application in front.
    ax.add(window, FakeElement {.role = QStringLiteral("AXStaticText"), .frame = windowFrame});
    setFront(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        events.clear();
        control().handle(QStringLiteral("scrollBy"), args(c.args));
        const auto wheel = events.events(FakeEventPoster::Event::Kind::wheel);
        ASSERT_FALSE(wheel.isEmpty());
        EXPECT_EQ(wheel.front().at, c.at);
        int vertical = 0, horizontal = 0;
        for (const auto& event : wheel) {
            vertical += event.vertical;
            horizontal += event.horizontal;
        }
        EXPECT_EQ(vertical, c.vertical);
        EXPECT_EQ(horizontal, c.horizontal);
    }
}

TEST_F(DesktopControlTest, traceLines)
{
    qputenv("KAVO_CONTROL_LOG", "");
    const QString button = ref(QStringLiteral("button \"Save\""));
    traced.clear();
    control().handle(QStringLiteral("pointer"), QJsonArray {QStringLiteral("left_click"),
                                                            QJsonObject {{"type", "ref"}, {"ref", button}}});
    ax.link(app, QStringLiteral("AXFocusedUIElement"), name);
    control().handle(QStringLiteral("typeText"), args(R"(["hunter2 é"])"));
    failing(QStringLiteral("scrollBy"), args(R"([{"x": 10}, "down"])"));
    failing(QStringLiteral("bogus"), args(R"(["x"])"));
    qunsetenv("KAVO_CONTROL_LOG");
    control().handle(QStringLiteral("redactSensitiveText"));
    EXPECT_EQ(traced, (QStringList {
                          QStringLiteral("kavo control pointer %1 button \"Save\" visual=false front=org.example.Other\n").arg(button),
                          QStringLiteral("kavo control typeText chars=9  visual=false front=org.example.Other\n"),
                          QStringLiteral("kavo control scrollBy   visual=false front=org.example.Other\n"),
                          QStringLiteral("kavo control bogus x  visual=false front=org.example.Other\n"),
                      }));
}

TEST_F(DesktopControlTest, identitySightingsDuringARecordingOnly)
{
    control().handle(QStringLiteral("readPage"));
    EXPECT_TRUE(control().telemetry().identity.isEmpty());

    setFront(true); // no pause to bring it forward
    control().beginRecording(clock.now());
    clock.advance(1500ms);
    control().handle(QStringLiteral("readPage"));
    control().handle(QStringLiteral("pressKey"), args(R"(["ENTER"])"));
    control().handle(QStringLiteral("pointer"), args(R"(["left_click", {"x": 40, "y": 30}])")); // an implicit read
    const QJsonArray sightings = control().telemetry().identity;
    ASSERT_EQ(sightings.size(), 2);
    const QJsonObject first = sightings.at(0).toObject();
    EXPECT_EQ(first.value("atMs").toInteger(), 1500);
    ASSERT_EQ(first.value("rects").toArray().size(), 1);
    const QJsonObject rect = first.value("rects").toArray().at(0).toObject();
    EXPECT_DOUBLE_EQ(rect.value("x").toDouble(), 450.0 / 900);
    EXPECT_DOUBLE_EQ(rect.value("y").toDouble(), 10.0 / 700);

    control().beginRecording(clock.now());
    EXPECT_TRUE(control().telemetry().identity.isEmpty());
    for (int i = 0; i < DesktopControl::recordLimit + 5; ++i)
        control().handle(QStringLiteral("pageText"));
    EXPECT_EQ(control().telemetry().identity.size(), DesktopControl::recordLimit);
}

TEST_F(DesktopControlTest, recordsOutsideARecordingAreBounded)
{
    control();
    for (int i = 0; i < DesktopControl::recordLimit + 10; ++i)
        control().handle(QStringLiteral("pressKey"), args(R"(["ENTER"])"));
    // The timeline's closing entry comes on top of the kept actions.
    EXPECT_EQ(control().telemetry().timeline.size(), DesktopControl::recordLimit + 1);
}

TEST_F(DesktopControlTest, recordingModeBringsForwardAndHandsBack)
{
    control().handle(QStringLiteral("pointer"), args(R"(["left_click", {"x": 40, "y": 30}])"));
    EXPECT_TRUE(wm.activated().isEmpty()) << "outside a recording the window stays in the background";

    control().beginRecording(clock.now());
    EXPECT_EQ(ax.copyAttributeValue(app, QStringLiteral("AXFrontmost")).value.boolean(), true);
    // The fake application comes to the front when asked.
    wm.setActiveWindow(sharedNumber);
    const qsizetype raised = ax.performed().size();
    control().handle(QStringLiteral("readPage"));
    EXPECT_EQ(ax.performed().size(), raised) << "a reading raised the window";
    control().endRecording();
    EXPECT_EQ(wm.activated(), QList<std::uint32_t> {otherNumber}) << "the front went back to the application before";

    // The user switched away meanwhile: the front is left alone.
    wm.setActiveWindow(otherNumber);
    control().beginRecording(clock.now());
    wm.setActiveWindow(std::uint32_t(55));
    control().endRecording();
    EXPECT_EQ(wm.activated(), QList<std::uint32_t> {otherNumber});
}

// Making the window main activates it on this desktop: the application in front before that
// is still the one the front goes back to.
TEST_F(DesktopControlTest, theFrontBeforeRaisingIsRemembered)
{
    ax.onSet(window, QStringLiteral("AXMain"), [this](FakeAccessibility&, const AXElement&, const AXValue&) {
        wm.setActiveWindow(sharedNumber);
        return AXError::success;
    });
    control().beginRecording(clock.now());
    control().endRecording();
    EXPECT_EQ(wm.activated(), QList<std::uint32_t> {otherNumber});
}

TEST_F(DesktopControlTest, runsOnItsOwnWorker)
{
    control();
    QThread* ran = nullptr;
    ax.link(app, QStringLiteral("AXFocusedUIElement"), name);
    ax.onSet(name, QStringLiteral("AXValue"), [&ran](FakeAccessibility& fake, const AXElement& e, const AXValue& v) {
        ran = QThread::currentThread();
        fake.setAttribute(e, QStringLiteral("AXValue"), v);
        return AXError::success;
    });
    QJsonValue value = runTask(control().run(QStringLiteral("typeText"), args(R"(["x"])")));
    EXPECT_TRUE(value.isNull());
    ASSERT_NE(ran, nullptr);
    EXPECT_NE(ran, QThread::currentThread());
}

} // namespace
} // namespace kavo::test
