// The desktop control on the test desktop: every agent method through handle() on the
// control's worker against each toolkit's fixture program, the effect checked in what the
// program reports; the window raised and the front handed back around a recording; a deny-listed
// program refused; the window resized to each preset and put back.
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/control/DesktopControl.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/platform/linux/ocr/TesseractTextRecognizer.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowControl.h"
#include "desktop/FixtureDesktop.h"
#include "desktop/capture/TestWindows.h"
#include "support/BrowserFixture.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace kavo {
namespace {

using test::FixtureApp;
using test::Toolkit;
using test::runTask;
using test::spinUntil;
using namespace std::chrono_literals;

const QString origin = QStringLiteral("https://agent.example");

class DesktopControlDesktopTest : public testing::TestWithParam<Toolkit> {
public: // the table's rows call the helpers
    static void SetUpTestSuite()
    {
        s_windowControl = std::make_unique<X11WindowControl>();
        s_poster = std::make_unique<X11EventPoster>();
        s_capture = std::make_unique<X11ScreenCapture>();
        s_recognizer = std::make_unique<TesseractTextRecognizer>();
        s_other = std::make_unique<test::TestWindows>();
        s_otherWindow = s_other->open(QStringLiteral("front"), QRect(1300, 60, 500, 400), Qt::darkCyan);
    }
    static void TearDownTestSuite()
    {
        s_other.reset();
        s_recognizer.reset();
        s_capture.reset();
        s_poster.reset();
        s_windowControl.reset();
        s_programs.clear();
    }

    static bool isWeb() { return GetParam() == Toolkit::chromium || GetParam() == Toolkit::firefox; }

    // The toolkit's program, started once for the suite: a fixture program, or the web fixture
    // in a browser (with a desktop whose own fixture program is never started).
    struct Program {
        std::unique_ptr<test::FixtureDesktop> desktop;
        std::unique_ptr<test::BrowserFixture> browser;
    };
    static Program& program()
    {
        Program& program = s_programs[GetParam()];
        if (!program.desktop) {
            FixtureApp::Options options;
            options.toolkit = isWeb() ? Toolkit::qt : GetParam();
            program.desktop = std::make_unique<test::FixtureDesktop>(options);
            bool up = false;
            if (isWeb()) {
                test::BrowserFixture::Options web;
                web.browser = GetParam() == Toolkit::chromium ? test::BrowserFixture::Browser::chromium
                                                              : test::BrowserFixture::Browser::firefox;
                program.browser = std::make_unique<test::BrowserFixture>(web);
                up = program.browser->start(program.desktop->accessibility(), program.desktop->windows());
            } else {
                up = program.desktop->start();
            }
            if (!up)
                ADD_FAILURE() << "the " << test::toolkitName(GetParam()) << " fixture did not come up";
            // A new window takes the focus when the manager maps it, which may come late: wait
            // for that before a row puts another window in front.
            bringFront(true);
        }
        return program;
    }
    static test::FixtureDesktop& desktop() { return *program().desktop; }
    static std::uint32_t sharedWindow()
    {
        Program& p = program();
        return p.browser ? p.browser->window() : p.desktop->fixture().window();
    }
    static qint64 sharedPid()
    {
        Program& p = program();
        return p.browser ? p.browser->pid() : p.desktop->fixture().pid();
    }
    // What the program reports: the fixture's standard output, or the page's lines to its server.
    static int mark() { return program().browser ? program().browser->server().mark() : desktop().fixture().mark(); }
    static QStringList lines()
    {
        return program().browser ? program().browser->server().lines() : desktop().fixture().lines();
    }
    static std::optional<QString> waitForLine(const QString& prefix, int since, std::chrono::milliseconds limit)
    {
        return program().browser ? program().browser->server().waitForLine(prefix, since, limit)
                                 : desktop().fixture().waitForLine(prefix, since, limit);
    }
    // The line that shows a button's press.
    static QString pressed(const QString& id) { return (isWeb() ? QStringLiteral("click ") : QStringLiteral("pressed ")) + id; }

    static DesktopControl::Services services()
    {
        return {desktop().accessibility(), desktop().windows(), *s_windowControl, *s_poster, *s_capture, *s_recognizer,
                Clock::system()};
    }

    static std::unique_ptr<DesktopControl> makeControl(std::uint32_t window)
    {
        DesktopControl::Settings settings;
        settings.webOrigin = [] { return origin; };
        settings.visualOnlyApps = [] { return QStringList(); };
        // The name every fixture shows as the signed-in user's.
        static const IdentityDetector ada(QStringLiteral("Ada Lovelace"));
        settings.identity = &ada;
        return std::make_unique<DesktopControl>(window, services(), std::move(settings));
    }

    void SetUp() override { m_control = makeControl(sharedWindow()); }

    QJsonValue call(const QString& method, const QJsonArray& args = {})
    {
        return runTask(m_control->run(method, args), 60s);
    }

    QString failure(const QString& method, const QJsonArray& args = {})
    {
        try {
            call(method, args);
        } catch (const Error& error) {
            return error.description();
        }
        return QString();
    }

    // The reference of the outline row of the target with that name (after its role word, which
    // differs between toolkits), from a fresh readPage.
    QString ref(const QString& name)
    {
        const QString outline = call(QStringLiteral("readPage")).toString();
        const QRegularExpression row(QStringLiteral(R"(^\s*\[(ref_\d+)\] \S+ "%1")").arg(QRegularExpression::escape(name)));
        for (const QString& line : outline.split(u'\n')) {
            const auto match = row.match(line);
            if (match.hasMatch())
                return match.captured(1);
        }
        ADD_FAILURE() << "no row " << qPrintable(name) << " in:\n" << qPrintable(outline);
        return QString();
    }

    // The window-relative centre of the target with that name, as the outline shows it.
    QPointF centre(const QString& name)
    {
        AccessibilityOutline reader(desktop().accessibility(), desktop().windows(), qint32(sharedPid()),
                                    sharedWindow());
        const auto snapshot = reader.read(false);
        if (snapshot)
            for (const auto& [reference, target] : snapshot->targets)
                if (target.label.endsWith(u'"' + name + u'"'))
                    return target.frame.center() - snapshot->window.topLeft();
        ADD_FAILURE() << "no target " << qPrintable(name);
        return {};
    }

    // The window-relative centre of the element with that title, breadth first.
    QPointF scrollArea(const QString& title)
    {
        AccessibilityOutline reader(desktop().accessibility(), desktop().windows(), qint32(sharedPid()),
                                    sharedWindow());
        const auto window = reader.window();
        if (!window) {
            ADD_FAILURE() << "no window";
            return {};
        }
        const QRectF frame = bounds();
        std::deque<AXElement> queue {*window};
        for (int visited = 0; visited < 2000 && !queue.empty(); ++visited) {
            const AXElement next = queue.front();
            queue.pop_front();
            const AXValues values = reader.attributes(next, {QStringLiteral("AXTitle"), QStringLiteral("AXChildren")});
            if (values.value(QStringLiteral("AXTitle")).string() == title)
                if (const auto found = reader.frame(next))
                    return found->center() - frame.topLeft();
            for (const AXElement& child : values.value(QStringLiteral("AXChildren")).elements().value_or(QList<AXElement>()))
                queue.push_back(child);
        }
        ADD_FAILURE() << "no element " << qPrintable(title);
        return {};
    }

    // Gives the field with that name the focus; toolkits report it only in the active window.
    void focus(const QString& name)
    {
        AccessibilityOutline reader(desktop().accessibility(), desktop().windows(), qint32(sharedPid()),
                                    sharedWindow());
        const auto snapshot = reader.read(false);
        ASSERT_TRUE(snapshot);
        for (const auto& [reference, target] : snapshot->targets)
            if (target.label.endsWith(u'"' + name + u'"')) {
                auto& ax = desktop().accessibility();
                ASSERT_EQ(ax.setAttributeValue(target.element, QStringLiteral("AXFocused"), true), AXError::success);
                ASSERT_TRUE(spinUntil([&] {
                    return ax.copyAttributeValue(target.element, QStringLiteral("AXFocused")).value.boolean() == true;
                }, 5s)) << "not focused: " << qPrintable(name);
                return;
            }
        ADD_FAILURE() << "no target " << qPrintable(name);
    }

    static bool fixtureFront()
    {
        const auto active = s_windowControl->activeWindow();
        return active && *active == sharedWindow();
    }

    // The fixture's window or the other one active (not merely the fixture's window not).
    static void bringFront(bool fixtureInFront)
    {
        const std::uint32_t wanted = fixtureInFront ? sharedWindow() : s_otherWindow;
        const auto inFront = [wanted] { return s_windowControl->activeWindow() == wanted; };
        ASSERT_TRUE(spinUntil([&] {
            if (inFront())
                return true;
            s_windowControl->activate(wanted);
            return spinUntil(inFront, 1s);
        }, 15s)) << (fixtureInFront ? "the fixture" : "the other window") << " did not come in front";
    }

    static QRectF bounds()
    {
        return AccessibilityOutline::bounds(desktop().windows(), sharedWindow()).value_or(QRectF());
    }

    inline static std::map<Toolkit, Program> s_programs;
    inline static std::unique_ptr<X11WindowControl> s_windowControl;
    inline static std::unique_ptr<X11EventPoster> s_poster;
    inline static std::unique_ptr<X11ScreenCapture> s_capture;
    inline static std::unique_ptr<TesseractTextRecognizer> s_recognizer;
    inline static std::unique_ptr<test::TestWindows> s_other;
    inline static std::uint32_t s_otherWindow = 0;

    std::unique_ptr<DesktopControl> m_control;
};

TEST_P(DesktopControlDesktopTest, EveryMethodThroughHandle)
{
    struct Row {
        const char* what;
        QString method;
        std::function<QJsonArray(DesktopControlDesktopTest&)> args;
        bool front;          // the fixture in front
        QString report;      // the start of the fixture's line that shows the effect; empty: none
        std::function<void(const QJsonValue&)> value = {};
        // Toolkits whose own handling brings the window forward: GTK 3 and Chromium present the
        // window of a field that is given the focus through accessibility.
        std::vector<Toolkit> presents = {};
        QString webReport = {}; // the page's line, where it differs
    };
    const auto withRef = [](QString label, QJsonValue value) {
        return [label, value](DesktopControlDesktopTest& t) { return QJsonArray {t.ref(label), value}; };
    };
    const auto isNull = [](const QJsonValue& value) { EXPECT_TRUE(value.isNull()); };
    const Row rows[] = {
        {"readPage gives the outline", QStringLiteral("readPage"), [](auto&) { return QJsonArray(); }, false, {},
         [](const QJsonValue& value) {
             EXPECT_TRUE(value.toString().contains(QStringLiteral("textbox \"Name\""))) << qPrintable(value.toString());
             EXPECT_TRUE(value.toString().contains(QStringLiteral("button \"Save\"")));
         }},
        {"pageText gives the visible text", QStringLiteral("pageText"), [](auto&) { return QJsonArray(); }, false, {},
         [](const QJsonValue& value) { EXPECT_TRUE(value.toString().contains(QStringLiteral("Welcome to the"))); }},
        {"pointer clicks a reference behind another window", QStringLiteral("pointer"),
         [](DesktopControlDesktopTest& t) {
             return QJsonArray {QStringLiteral("left_click"),
                                QJsonObject {{"type", "ref"}, {"ref", t.ref(QStringLiteral("Save"))}}};
         },
         false, QStringLiteral("pressed save"), isNull, {}, QStringLiteral("click save")},
        {"pointer clicks a point", QStringLiteral("pointer"),
         [](DesktopControlDesktopTest& t) {
             const QPointF at = t.centre(QStringLiteral("Wi-Fi"));
             return QJsonArray {QStringLiteral("left_click"), QJsonObject {{"x", at.x()}, {"y", at.y()}}};
         },
         false, QStringLiteral("toggled wifi 1"), isNull, {}, QStringLiteral("change wifi on")},
        {"formInput ticks a check box", QStringLiteral("formInput"), withRef(QStringLiteral("Remember me"), true),
         false, QStringLiteral("toggled remember 1"), isNull, {}, QStringLiteral("change remember on")},
        {"formInput fills a field", QStringLiteral("formInput"), withRef(QStringLiteral("Name"), QStringLiteral("Grace Hopper")),
         false, QStringLiteral("text name Grace Hopper"), isNull, {Toolkit::gtk3, Toolkit::chromium},
         QStringLiteral("input name Grace Hopper")},
        {"typeText types into the focused field", QStringLiteral("typeText"),
         [](DesktopControlDesktopTest& t) {
             t.focus(QStringLiteral("Search"));
             return QJsonArray {QStringLiteral("Ada")};
         },
         true, QStringLiteral("text search Ada"), isNull, {}, QStringLiteral("input search Ada")},
        {"pressKey presses chords", QStringLiteral("pressKey"),
         [](DesktopControlDesktopTest& t) {
             t.focus(QStringLiteral("Search"));
             return QJsonArray {QStringLiteral("END SHIFT+H")};
         },
         true, QStringLiteral("text search AdaH"), isNull, {}, QStringLiteral("input search AdaH")},
        {"scrollBy scrolls the area at the point", QStringLiteral("scrollBy"),
         [](DesktopControlDesktopTest& t) {
             // The page's own document is the scroll area there.
             const QPointF area = t.scrollArea(t.isWeb() ? QStringLiteral("Kavo Web Fixture") : QStringLiteral("Gallery"));
             return QJsonArray {QJsonObject {{"x", area.x()}, {"y", area.y()}}, QStringLiteral("down"), 100};
         },
         false, QStringLiteral("scrolled gallery 0 "), isNull, {}, QStringLiteral("scroll ")},
        {"redactSensitiveText does nothing", QStringLiteral("redactSensitiveText"), [](auto&) { return QJsonArray(); }, false,
         {}, isNull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bringFront(row.front);
        const QJsonArray args = row.args(*this);
        const int since = mark();
        QJsonValue value;
        try {
            value = call(row.method, args);
        } catch (const Error& error) {
            ADD_FAILURE() << qPrintable(error.description());
            continue;
        }
        if (row.value)
            row.value(value);
        const QString report = isWeb() && !row.webReport.isEmpty() ? row.webReport : row.report;
        if (!report.isEmpty()) {
            const auto line = waitForLine(report, since, 10s);
            EXPECT_TRUE(line) << "no \"" << qPrintable(report) << "\" in:\n"
                              << qPrintable(lines().mid(since).join(u'\n'));
        }
        const bool presented = std::find(row.presents.begin(), row.presents.end(), GetParam()) != row.presents.end();
        EXPECT_EQ(fixtureFront(), row.front || presented) << "the method changed which window is in front outside a recording";
    }
    // What the agent did shows in the telemetry, in fractions of the window.
    const DesktopTelemetry telemetry = m_control->telemetry();
    EXPECT_FALSE(telemetry.pointer.isEmpty());
    EXPECT_FALSE(telemetry.trail.isEmpty());
    EXPECT_EQ(telemetry.timeline.last().toObject().value("type"), QJsonValue(QStringLiteral("result")));
}

TEST_P(DesktopControlDesktopTest, CurrentUrlNamesTheApplication)
{
    const QString bundle = m_control->bundle();
    EXPECT_NE(bundle, QStringLiteral("unknown"));
    // On the GUI thread, as the command loop asks it: it neither raises nor waits.
    EXPECT_EQ(m_control->handle(QStringLiteral("currentUrl")),
              QJsonValue(origin + QStringLiteral("/desktop/") + QString::fromLatin1(QUrl::toPercentEncoding(bundle))));
}

TEST_P(DesktopControlDesktopTest, ARecordingRaisesTheWindowAndHandsTheFrontBack)
{
    bringFront(false);
    m_control->beginRecording(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(spinUntil([] { return fixtureFront(); }, 10s)) << "the shared window did not come forward";
    const QString button = ref(QStringLiteral("Save"));
    const int since = mark();
    call(QStringLiteral("pointer"), QJsonArray {QStringLiteral("left_click"), QJsonObject {{"type", "ref"}, {"ref", button}}});
    EXPECT_TRUE(waitForLine(pressed(QStringLiteral("save")), since, 10s));
    m_control->endRecording();
    EXPECT_TRUE(spinUntil([] { return !fixtureFront() && s_windowControl->activeWindow() == s_otherWindow; }, 10s))
        << "the front did not go back to the other window; active: "
        << s_windowControl->activeWindow().value_or(0) << ", shared " << sharedWindow() << ", other " << s_otherWindow;
    // The readings of the recording saw where the user's name shows.
    const QJsonArray sightings = m_control->telemetry().identity;
    EXPECT_TRUE(std::any_of(sightings.begin(), sightings.end(), [](const QJsonValue& sighting) {
        return !sighting.toObject().value("rects").toArray().isEmpty();
    })) << QJsonDocument(sightings).toJson().constData();
}

TEST_P(DesktopControlDesktopTest, ADenyListedProgramIsRefused)
{
    if (isWeb())
        GTEST_SKIP() << "the fixture programs show it; a browser is started otherwise";
    // The fixture started as a launcher starts a terminal: its desktop file names it.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString desktopFile = folder + QStringLiteral("/org.gnome.Terminal.desktop");
    QFile file(desktopFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Terminal\nExec=kavo-no-such-terminal\n");
    file.close();
    qputenv("GIO_LAUNCHED_DESKTOP_FILE", desktopFile.toLocal8Bit());
    FixtureApp::Options options;
    options.toolkit = GetParam();
    options.title = QStringLiteral("Terminal");
    options.geometry = QRect(1100, 500, 500, 400);
    FixtureApp terminal(options);
    const bool started = terminal.start(&desktop().accessibility());
    qunsetenv("GIO_LAUNCHED_DESKTOP_FILE");
    ASSERT_TRUE(started);
    QString error;
    try {
        makeControl(terminal.window());
    } catch (const KavoError& e) {
        error = e.message();
    }
    QFile::remove(desktopFile);
    EXPECT_EQ(error, QStringLiteral("local_method_forbidden: Kavo does not operate this app"));
}

TEST_P(DesktopControlDesktopTest, TheWindowTakesEachPresetAndComesBack)
{
    bringFront(true);
    const QRectF original = bounds();
    const QList<WindowResize::ScreenFrame> screens = WindowResize::screenFrames(*s_windowControl);
    ASSERT_FALSE(screens.isEmpty());
    const QRectF visible = screens.front().visible;
    for (const QString& preset : WindowSizing::presets().keys()) {
        SCOPED_TRACE(qPrintable(preset));
        const WindowResize::Outcome outcome = runTask(m_control->resize(preset, screens), 60s);
        const QSizeF size = WindowSizing::presets().value(preset);
        const QRectF now = bounds();
        EXPECT_EQ(outcome.report.requested, preset);
        EXPECT_TRUE(outcome.report.resized);
        EXPECT_EQ(QSizeF(outcome.report.width, outcome.report.height), now.size()) << "the report is not what the list shows";
        const auto state = s_windowControl->frameState(sharedWindow());
        ASSERT_TRUE(state);
        const QRectF frame = now.marginsAdded(QMarginsF(state->extents));
        if (outcome.report.reason == WindowSizing::Report::Reason::fittedToScreen) {
            EXPECT_TRUE(visible.contains(frame)) << "the frame does not fit the visible area";
            EXPECT_LT(now.width(), size.width());
        } else {
            EXPECT_EQ(outcome.report.reason, std::nullopt);
            EXPECT_TRUE(WindowSizing::close(now.size(), size));
        }
        ASSERT_TRUE(outcome.undo);
        EXPECT_TRUE(runTask(m_control->restore(*outcome.undo), 60s));
        EXPECT_TRUE(WindowSizing::close(bounds().size(), original.size()));
        EXPECT_TRUE(WindowSizing::near(bounds().topLeft(), original.topLeft()));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DesktopControlDesktopTest, testing::Values(Toolkit::qt, Toolkit::gtk3, Toolkit::chromium),
                         [](const testing::TestParamInfo<Toolkit>& info) { return std::string(test::toolkitName(info.param)); });

} // namespace
} // namespace kavo
