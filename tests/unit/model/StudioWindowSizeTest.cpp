#include "ConnectionFixture.h"

#include "unit/capture/CaptureFixture.h"

#include "Kavo/agent/AgentMeta.h"
#include "Kavo/capture/Capture.h"
#include "Kavo/platform/task/CancelledError.h"

#include "fakes/FakeAgentDesktop.h"

namespace kavo::test {

namespace {

using Reason = WindowSizing::Report::Reason;

CaptureSource windowSource(std::uint32_t number, int width, int height)
{
    CaptureSource source;
    source.id = QStringLiteral("window-%1").arg(number);
    source.title = QStringLiteral("Editor — notes");
    source.windowIDs = {number};
    source.width = width;
    source.height = height;
    return source;
}

WindowResize undoOf(std::uint32_t number, QRectF original)
{
    WindowResize undo;
    undo.windowID = number;
    undo.original = original;
    return undo;
}

} // namespace

class StudioWindowSize : public ModelTest {
protected:
    void SetUp() override
    {
        studio().agentDesktop = &desktop;
        control = controls.make(7);
        screen.content.windows = {ShareableWindow {7, QStringLiteral("notes"), std::nullopt, QRectF(10, 20, 1280, 720), true}};
    }

    // Sizes window 7 with a resize that succeeds, fitted to the screen.
    CaptureSource sizeResized()
    {
        desktop.outcome = {WindowSizing::Report {QStringLiteral("1920x1080"), 1280, 720, true, Reason::fittedToScreen, std::nullopt},
                           undoOf(7, QRectF(10, 20, 800, 600))};
        return runTask(studio().sizeWindow(windowSource(7, 800, 600), QStringLiteral("1920x1080"), control));
    }

    QStringList windowLines() const
    {
        return log.lines.filter(QRegularExpression(QStringLiteral("^dev\\.kavo\\.Kavo\\.studio: window ")));
    }

    FakeAgentDesktop desktop;
    std::shared_ptr<DesktopControl> control;
    AllLogLines log;
};

TEST_F(StudioWindowSize, DisplaysAndUncontrolledWindowsAreReportedAsTheyAre)
{
    CaptureSource display;
    display.id = QStringLiteral("display-1");
    display.displayIDs = {1};
    display.width = 2560;
    display.height = 1440;
    EXPECT_EQ(runTask(studio().sizeWindow(display, QStringLiteral("1280x720"), control)), display);
    EXPECT_EQ(studio().windowReport->payload(),
              (QJsonObject {{"requested", "1280x720"}, {"width", 2560}, {"height", 1440}, {"resized", false},
                            {"reason", "display"}}));

    // Not operated: the window's frame as the window list has it, else the listed size.
    windows.setWindows({WindowInfo {7, 42, QRectF(0, 0, 1001.7, 702.2), 0, 1.0, QStringLiteral("notes"), true}});
    const CaptureSource window = windowSource(7, 800, 600);
    EXPECT_EQ(runTask(studio().sizeWindow(window, QStringLiteral("1440x900"), nullptr)), window);
    EXPECT_EQ(studio().windowReport->payload(),
              (QJsonObject {{"requested", "1440x900"}, {"width", 1001}, {"height", 702}, {"resized", false},
                            {"reason", "control_off"}}));
    windows.setWindows({});
    runTask(studio().sizeWindow(window, QStringLiteral("1440x900"), nullptr));
    EXPECT_EQ(studio().windowReport->width, 800);

    EXPECT_TRUE(desktop.presets.isEmpty());
    EXPECT_FALSE(studio().windowUndo);
    EXPECT_TRUE(windowLines().isEmpty());
}

TEST_F(StudioWindowSize, AResizedWindowIsRecordedAtItsNewSizeAndPutBackOnce)
{
    CaptureSource listed = windowSource(7, 800, 600);
    studio().setSources({listed});
    const CaptureSource sized = sizeResized();
    EXPECT_EQ(sized.width, 1280);
    EXPECT_EQ(sized.height, 720);
    EXPECT_EQ(sized.filter.contentRect, QRectF(10, 20, 1280, 720));
    EXPECT_EQ(studio().sources().first(), sized);
    ASSERT_TRUE(studio().windowUndo);
    EXPECT_EQ(windowLines(), QStringList {"dev.kavo.Kavo.studio: window preset 1920x1080: 1280x720 resized=true fitted_to_screen"});

    screen.content.windows.first().frame = QRectF(10, 20, 800, 600);
    desktop.restoreResult = false;
    runTask(studio().restoreWindow());
    runTask(studio().restoreWindow());
    ASSERT_EQ(desktop.restores.size(), 1);
    EXPECT_EQ(desktop.restores.first().original, QRectF(10, 20, 800, 600));
    EXPECT_EQ(studio().windowReport->restored, false);
    EXPECT_EQ(studio().sources().first().width, 800);
    EXPECT_EQ(windowLines().size(), 2);
    EXPECT_EQ(windowLines().last(), "dev.kavo.Kavo.studio: window restored=false");
}

TEST_F(StudioWindowSize, AWindowThatIsGoneKeepsTheListedSource)
{
    const CaptureSource listed = windowSource(7, 800, 600);
    studio().setSources({listed});
    sizeResized();
    screen.content.windows.clear();
    runTask(studio().restoreWindow());
    EXPECT_EQ(studio().windowReport->restored, true);
    EXPECT_EQ(studio().sources().first().width, 1280); // as the resize left it

    // Not listed: the refreshed source comes back, the list stays.
    screen.content.windows = {ShareableWindow {9, QStringLiteral("other"), std::nullopt, QRectF(0, 0, 640, 480), true}};
    EXPECT_EQ(runTask(studio().resized(windowSource(9, 1, 1))).width, 640);
    EXPECT_EQ(studio().sources().size(), 1);
    screen.contentError = std::make_exception_ptr(KavoError(QStringLiteral("no content")));
    EXPECT_EQ(runTask(studio().resized(windowSource(9, 1, 1))).width, 1);
}

TEST_F(StudioWindowSize, ATeardownDuringTheResizePutsTheWindowBackAndFails)
{
    studio().setConnected(true);
    const QUuid generation = studio().connectionGeneration;
    desktop.outcome = {WindowSizing::Report {QStringLiteral("1280x720"), 1280, 720, true, std::nullopt, std::nullopt},
                       undoOf(7, QRectF(10, 20, 800, 600))};
    desktop.hold();
    auto sizing = launch(studio().sizeWindow(windowSource(7, 800, 600), QStringLiteral("1280x720"), control, generation));
    ASSERT_TRUE(spinUntil([this] { return desktop.presets.size() == 1; }));
    // What the teardown does while the resize blocks; it finds no undo record yet.
    studio().connectionGeneration = QUuid::createUuid();
    studio().setConnected(false);
    runTask(studio().restoreWindow());
    EXPECT_TRUE(desktop.restores.isEmpty());
    desktop.release();
    ASSERT_TRUE(spinUntil([&] { return sizing.done(); }));
    EXPECT_EQ(domainOf(sizing.error()), CancelledError::errorDomain);
    ASSERT_EQ(desktop.restores.size(), 1);
    EXPECT_EQ(desktop.restores.first().original, QRectF(10, 20, 800, 600));
    EXPECT_FALSE(studio().windowUndo);
    EXPECT_FALSE(studio().windowReport);
}

TEST(AgentMeta, TheWindowReportOfEveryPresetAndReasonRidesInTheMeta)
{
    FakeScreenCapture screen;
    FakeWindowServer windows;
    FakeClock clock;
    const Capture capture(screen, windows, clock);
    const std::optional<Reason> reasons[] = {std::nullopt, Reason::controlOff, Reason::display, Reason::notResizable,
                                             Reason::fittedToScreen, Reason::appLimited};
    const char* raw[] = {nullptr, "control_off", "display", "not_resizable", "fitted_to_screen", "app_limited"};
    for (const QString& preset : WindowSizing::presets().keys()) {
        const QSizeF size = WindowSizing::presets().value(preset);
        for (int i = 0; i < 6; ++i) {
            for (const std::optional<bool> restored : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
                SCOPED_TRACE(preset.toStdString() + " " + (raw[i] ? raw[i] : "none"));
                const WindowSizing::Report report {preset, int(size.width()), int(size.height()), !reasons[i], reasons[i], restored};
                QJsonObject expected {{"requested", preset}, {"width", int(size.width())}, {"height", int(size.height())},
                                      {"resized", !reasons[i]}};
                if (raw[i])
                    expected.insert("reason", raw[i]);
                if (restored)
                    expected.insert("restored", *restored);
                EXPECT_EQ(AgentMeta::build(capture, std::nullopt, report, clock.now()).value("desktopWindow").toObject(),
                          expected);
            }
        }
    }
    EXPECT_FALSE(AgentMeta::build(capture, std::nullopt, std::nullopt, clock.now()).contains("desktopWindow"));
}

} // namespace kavo::test
