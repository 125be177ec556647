// The desktop control on the test desktop: every agent method through handle() on the
// control's worker against the fixture program, the effect checked in what the program
// reports; the window raised and the front handed back around a recording; a deny-listed
// program refused; the window resized to each preset and put back.
#include "Kavo/capture/KavoError.h"
#include "Kavo/control/DesktopControl.h"
#include "Kavo/platform/SystemClock.h"
#include "Kavo/platform/linux/ocr/TesseractTextRecognizer.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowControl.h"
#include "desktop/FixtureDesktop.h"
#include "desktop/capture/TestWindows.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace kavo {
namespace {

using test::FixtureApp;
using test::runTask;
using test::spinUntil;
using namespace std::chrono_literals;

const QString origin = QStringLiteral("https://agent.example");

class DesktopControlDesktopTest : public testing::Test {
public: // the table's rows call the helpers
    static void SetUpTestSuite()
    {
        s_desktop = std::make_unique<test::FixtureDesktop>();
        ASSERT_TRUE(s_desktop->start()) << "the fixture application did not come up";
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
        s_desktop.reset();
    }

    static FixtureApp& fixture() { return s_desktop->fixture(); }

    static DesktopControl::Services services()
    {
        return {s_desktop->accessibility(), s_desktop->windows(), *s_windowControl, *s_poster, *s_capture, *s_recognizer,
                Clock::system()};
    }

    static std::unique_ptr<DesktopControl> makeControl(std::uint32_t window)
    {
        DesktopControl::Settings settings;
        settings.webOrigin = [] { return origin; };
        settings.visualOnlyApps = [] { return QStringList(); };
        return std::make_unique<DesktopControl>(window, services(), std::move(settings));
    }

    void SetUp() override { m_control = makeControl(fixture().window()); }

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

    // The reference of the outline row that shows the label, from a fresh readPage.
    QString ref(const QString& label)
    {
        const QString outline = call(QStringLiteral("readPage")).toString();
        static const QRegularExpression row(QStringLiteral(R"(\[(ref_\d+)\] (.*))"));
        for (const QString& line : outline.split(u'\n')) {
            const auto match = row.match(line);
            if (match.hasMatch() && match.captured(2).startsWith(label))
                return match.captured(1);
        }
        ADD_FAILURE() << "no row " << qPrintable(label) << " in:\n" << qPrintable(outline);
        return QString();
    }

    // The window-relative centre of the target with that name, as the outline shows it.
    QPointF centre(const QString& name)
    {
        AccessibilityOutline reader(s_desktop->accessibility(), s_desktop->windows(), qint32(fixture().pid()),
                                    fixture().window());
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
        AccessibilityOutline reader(s_desktop->accessibility(), s_desktop->windows(), qint32(fixture().pid()),
                                    fixture().window());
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

    // Gives the field the focus; the toolkit reports it only in the active window.
    void focus(const QString& label)
    {
        AccessibilityOutline reader(s_desktop->accessibility(), s_desktop->windows(), qint32(fixture().pid()),
                                    fixture().window());
        const auto snapshot = reader.read(false);
        ASSERT_TRUE(snapshot);
        for (const auto& [reference, target] : snapshot->targets)
            if (target.label == label) {
                auto& ax = s_desktop->accessibility();
                ASSERT_EQ(ax.setAttributeValue(target.element, QStringLiteral("AXFocused"), true), AXError::success);
                ASSERT_TRUE(spinUntil([&] {
                    return ax.copyAttributeValue(target.element, QStringLiteral("AXFocused")).value.boolean() == true;
                }, 5s)) << "not focused: " << qPrintable(label);
                return;
            }
        ADD_FAILURE() << "no target " << qPrintable(label);
    }

    static bool fixtureFront()
    {
        const auto active = s_windowControl->activeWindow();
        return active && *active == fixture().window();
    }

    static void bringFront(bool fixtureInFront)
    {
        ASSERT_TRUE(spinUntil([&] {
            if (fixtureFront() == fixtureInFront)
                return true;
            s_windowControl->activate(fixtureInFront ? fixture().window() : s_otherWindow);
            return spinUntil([&] { return fixtureFront() == fixtureInFront; }, 1s);
        }, 15s)) << (fixtureInFront ? "the fixture" : "the other window") << " did not come in front";
    }

    static QRectF bounds()
    {
        return AccessibilityOutline::bounds(s_desktop->windows(), fixture().window()).value_or(QRectF());
    }

    inline static std::unique_ptr<test::FixtureDesktop> s_desktop;
    inline static std::unique_ptr<X11WindowControl> s_windowControl;
    inline static std::unique_ptr<X11EventPoster> s_poster;
    inline static std::unique_ptr<X11ScreenCapture> s_capture;
    inline static std::unique_ptr<TesseractTextRecognizer> s_recognizer;
    inline static std::unique_ptr<test::TestWindows> s_other;
    inline static std::uint32_t s_otherWindow = 0;

    std::unique_ptr<DesktopControl> m_control;
};

TEST_F(DesktopControlDesktopTest, EveryMethodThroughHandle)
{
    struct Row {
        const char* what;
        QString method;
        std::function<QJsonArray(DesktopControlDesktopTest&)> args;
        bool front;          // the fixture in front
        QString report;      // the start of the fixture's line that shows the effect; empty: none
        std::function<void(const QJsonValue&)> value = {};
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
         [](const QJsonValue& value) { EXPECT_TRUE(value.toString().contains(QStringLiteral("Welcome to the fixture"))); }},
        {"pointer clicks a reference behind another window", QStringLiteral("pointer"),
         [](DesktopControlDesktopTest& t) {
             return QJsonArray {QStringLiteral("left_click"),
                                QJsonObject {{"type", "ref"}, {"ref", t.ref(QStringLiteral("button \"Save\""))}}};
         },
         false, QStringLiteral("pressed save"), isNull},
        {"pointer clicks a point", QStringLiteral("pointer"),
         [](DesktopControlDesktopTest& t) {
             const QPointF at = t.centre(QStringLiteral("Wi-Fi"));
             return QJsonArray {QStringLiteral("left_click"), QJsonObject {{"x", at.x()}, {"y", at.y()}}};
         },
         false, QStringLiteral("toggled wifi 1"), isNull},
        {"formInput ticks a check box", QStringLiteral("formInput"), withRef(QStringLiteral("checkbox \"Remember me\""), true),
         false, QStringLiteral("toggled remember 1"), isNull},
        {"formInput fills a field", QStringLiteral("formInput"), withRef(QStringLiteral("textbox \"Name\""), QStringLiteral("Grace Hopper")),
         false, QStringLiteral("text name Grace Hopper"), isNull},
        {"typeText types into the focused field", QStringLiteral("typeText"),
         [](DesktopControlDesktopTest& t) {
             t.focus(QStringLiteral("textbox \"Search\""));
             return QJsonArray {QStringLiteral("Ada")};
         },
         true, QStringLiteral("text search Ada"), isNull},
        {"pressKey presses chords", QStringLiteral("pressKey"), [](auto&) { return QJsonArray {QStringLiteral("END SHIFT+H")}; },
         true, QStringLiteral("text search AdaH"), isNull},
        {"scrollBy scrolls the area at the point", QStringLiteral("scrollBy"),
         [](DesktopControlDesktopTest& t) {
             const QPointF area = t.scrollArea(QStringLiteral("Gallery"));
             return QJsonArray {QJsonObject {{"x", area.x()}, {"y", area.y()}}, QStringLiteral("down"), 100};
         },
         false, QStringLiteral("scrolled gallery 0 "), isNull},
        {"redactSensitiveText does nothing", QStringLiteral("redactSensitiveText"), [](auto&) { return QJsonArray(); }, false,
         {}, isNull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bringFront(row.front);
        const QJsonArray args = row.args(*this);
        const int since = fixture().mark();
        QJsonValue value;
        try {
            value = call(row.method, args);
        } catch (const Error& error) {
            ADD_FAILURE() << qPrintable(error.description());
            continue;
        }
        if (row.value)
            row.value(value);
        if (!row.report.isEmpty()) {
            const auto line = fixture().waitForLine(row.report, since, 10s);
            EXPECT_TRUE(line) << "no \"" << qPrintable(row.report) << "\" in:\n"
                              << qPrintable(fixture().lines().mid(since).join(u'\n'));
        }
        EXPECT_EQ(fixtureFront(), row.front) << "the method changed which window is in front outside a recording";
    }
    // What the agent did shows in the telemetry, in fractions of the window.
    const DesktopTelemetry telemetry = m_control->telemetry();
    EXPECT_FALSE(telemetry.pointer.isEmpty());
    EXPECT_FALSE(telemetry.trail.isEmpty());
    EXPECT_EQ(telemetry.timeline.last().toObject().value("type"), QJsonValue(QStringLiteral("result")));
}

TEST_F(DesktopControlDesktopTest, CurrentUrlNamesTheApplication)
{
    const QString bundle = m_control->bundle();
    EXPECT_NE(bundle, QStringLiteral("unknown"));
    // On the GUI thread, as the command loop asks it: it neither raises nor waits.
    EXPECT_EQ(m_control->handle(QStringLiteral("currentUrl")),
              QJsonValue(origin + QStringLiteral("/desktop/") + QString::fromLatin1(QUrl::toPercentEncoding(bundle))));
}

TEST_F(DesktopControlDesktopTest, ARecordingRaisesTheWindowAndHandsTheFrontBack)
{
    bringFront(false);
    m_control->beginRecording(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(spinUntil([] { return fixtureFront(); }, 10s)) << "the shared window did not come forward";
    const QString button = ref(QStringLiteral("button \"Save\""));
    const int since = fixture().mark();
    call(QStringLiteral("pointer"), QJsonArray {QStringLiteral("left_click"), QJsonObject {{"type", "ref"}, {"ref", button}}});
    EXPECT_TRUE(fixture().waitForLine(QStringLiteral("pressed save"), since, 10s));
    m_control->endRecording();
    EXPECT_TRUE(spinUntil([] { return !fixtureFront() && s_windowControl->activeWindow() == s_otherWindow; }, 10s))
        << "the front did not go back to the other window";
    // Identity sightings were taken at each reading of the recording.
    EXPECT_FALSE(m_control->telemetry().identity.isEmpty());
}

TEST_F(DesktopControlDesktopTest, ADenyListedProgramIsRefused)
{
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
    options.title = QStringLiteral("Terminal");
    options.geometry = QRect(1100, 500, 500, 400);
    FixtureApp terminal(options);
    const bool started = terminal.start(&s_desktop->accessibility());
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

TEST_F(DesktopControlDesktopTest, TheWindowTakesEachPresetAndComesBack)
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
        const auto state = s_windowControl->frameState(fixture().window());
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

} // namespace
} // namespace kavo
