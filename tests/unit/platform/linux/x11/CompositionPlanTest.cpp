#include "Kavo/platform/linux/x11/CompositionPlan.h"

#include <gtest/gtest.h>

namespace kavo {

namespace {

using Scene = CompositionScene;
using Draw = CompositionPlan::Draw;

constexpr std::uint32_t displayID = 7;
constexpr qint64 sharedApp = 10;
constexpr qint64 otherApp = 20;

Scene::TopLevel framed(std::uint32_t frame, QRect frameRect, std::uint32_t client, QRect clientRect, qint64 pid)
{
    Scene::TopLevel top;
    top.window = frame;
    top.pixmapRect = frameRect;
    top.viewable = true;
    top.client = Scene::Client{client, clientRect, clientRect, pid, false, true};
    return top;
}

Scene::TopLevel popup(std::uint32_t window, QRect rect, qint64 pid)
{
    Scene::TopLevel top;
    top.window = window;
    top.pixmapRect = rect;
    top.viewable = true;
    top.overrideRedirect = true;
    top.client = Scene::Client{window, rect, rect, pid, false, true};
    return top;
}

// The shared application's window with its menu open beside it, half covered by a window
// of another application, and a window of the window manager's own on top.
Scene menuBesideCoveredWindow()
{
    Scene scene;
    scene.displays = {ShareableDisplay{displayID, QRectF(0, 0, 1920, 1080)}};
    scene.stack = {
        framed(0x100, QRect(90, 70, 420, 340), 0x101, QRect(100, 100, 400, 300), sharedApp),
        framed(0x200, QRect(290, 170, 420, 340), 0x201, QRect(300, 200, 400, 300), otherApp),
        popup(0x300, QRect(480, 120, 160, 120), sharedApp),
    };
    Scene::TopLevel windowManager;
    windowManager.window = 0x400;
    windowManager.pixmapRect = QRect(0, 1040, 1920, 40);
    windowManager.viewable = true;
    scene.stack.append(windowManager);
    return scene;
}

StreamConfiguration output(int width, int height, bool cursor = false)
{
    StreamConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    configuration.showsCursor = cursor;
    return configuration;
}

ContentFilter display()
{
    return ContentFilter::forDisplay(displayID, QRectF(0, 0, 1920, 1080));
}

ContentFilter application(qint64 pid)
{
    return ContentFilter::forApplication(displayID, QRectF(0, 0, 1920, 1080), pid, QStringLiteral("app"));
}

} // namespace

TEST(CompositionPlan, FiltersAdmitTheirWindowsInStackingOrder)
{
    struct Case {
        const char* name;
        ContentFilter filter;
        QList<std::uint32_t> excluded;
        QList<std::uint32_t> drawn;
    };
    const Case cases[] = {
        {"display: every frame and pop-up", display(), {}, {0x100, 0x200, 0x300, 0x400}},
        {"display: an excluded client takes its frame along", display(), {0x201}, {0x100, 0x300, 0x400}},
        {"display: an excluded pop-up", display(), {0x300}, {0x100, 0x200, 0x400}},
        {"application: its clients and pop-ups, no frames", application(sharedApp), {}, {0x101, 0x300}},
        {"application: the covering window of another", application(otherApp), {}, {0x201}},
        {"application: excluded pop-up", application(sharedApp), {0x300}, {0x101}},
        {"application without a pid admits nothing", application(0), {}, {}},
        {"window: that window alone", ContentFilter::forWindow(0x101, {}), {}, {0x101}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = menuBesideCoveredWindow();
        scene.excluded = c.excluded;
        const auto plan = CompositionPlan::make(c.filter, output(1920, 1080), scene);
        EXPECT_EQ(plan.outcome, CompositionPlan::Outcome::compose);
        EXPECT_EQ(plan.windows(), c.drawn);
    }
}

TEST(CompositionPlan, DisplayIsTheScreenItselfUnlessAnExcludedWindowIsOnIt)
{
    Scene scene = menuBesideCoveredWindow();
    scene.root = 0x1;
    auto plan = CompositionPlan::make(display(), output(1920, 1080), scene);
    EXPECT_TRUE(plan.fromScreen());
    EXPECT_EQ(plan.draws, (QList<Draw>{Draw{0x1, QRect(0, 0, 1920, 1080), QPoint(0, 0), false}}));

    // A region of it: the screen from the region's corner.
    auto region = output(800, 600);
    region.sourceRect = QRectF(100, 80, 800, 600);
    plan = CompositionPlan::make(display(), region, scene);
    EXPECT_EQ(plan.draws, (QList<Draw>{Draw{0x1, QRect(0, 0, 800, 600), QPoint(100, 80), false}}));

    // An excluded window outside the region changes nothing; one inside it does.
    scene.excluded = {0x201};
    region.sourceRect = QRectF(1000, 500, 800, 500);
    EXPECT_TRUE(CompositionPlan::make(display(), region, scene).fromScreen());
    plan = CompositionPlan::make(display(), output(1920, 1080), scene);
    EXPECT_FALSE(plan.fromScreen());
    EXPECT_EQ(plan.windows(), (QList<std::uint32_t>{0x100, 0x300, 0x400}));
    // An application's windows never come from the screen.
    scene.excluded.clear();
    EXPECT_EQ(CompositionPlan::make(application(sharedApp), output(1920, 1080), scene).windows(),
              (QList<std::uint32_t>{0x101, 0x300}));
}

TEST(CompositionPlan, NothingToShowGivesBlankAndAMissingDisplayNoSource)
{
    struct Case {
        const char* name;
        ContentFilter filter;
        QList<std::uint32_t> excluded;
        bool unmapShared;
        CompositionPlan::Outcome outcome;
    };
    const Case cases[] = {
        {"window unmapped", ContentFilter::forWindow(0x101, {}), {}, true, CompositionPlan::Outcome::blank},
        {"window excluded", ContentFilter::forWindow(0x101, {}), {0x101}, false, CompositionPlan::Outcome::blank},
        {"window unknown", ContentFilter::forWindow(0x999, {}), {}, false, CompositionPlan::Outcome::blank},
        {"display unknown", ContentFilter::forDisplay(99, {}), {}, false, CompositionPlan::Outcome::noSource},
        {"application on unknown display", ContentFilter::forApplication(99, {}, sharedApp, {}), {}, false,
         CompositionPlan::Outcome::noSource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = menuBesideCoveredWindow();
        scene.excluded = c.excluded;
        if (c.unmapShared)
            scene.stack[0].client->viewable = false;
        const auto plan = CompositionPlan::make(c.filter, output(400, 300), scene);
        EXPECT_EQ(plan.outcome, c.outcome);
        EXPECT_TRUE(plan.draws.isEmpty());
    }
}

TEST(CompositionPlan, UnviewableTopLevelsAreNotDrawn)
{
    Scene scene = menuBesideCoveredWindow();
    scene.stack[1].viewable = false; // minimised: its frame is unmapped
    EXPECT_EQ(CompositionPlan::make(display(), output(1920, 1080), scene).windows(),
              (QList<std::uint32_t>{0x100, 0x300, 0x400}));
    EXPECT_EQ(CompositionPlan::make(application(otherApp), output(1920, 1080), scene).windows(),
              QList<std::uint32_t>{});
}

TEST(CompositionPlan, NothingBelowAnOpaqueWindowFillingTheFrameIsDrawn)
{
    Scene scene = menuBesideCoveredWindow();
    scene.stack.insert(2, framed(0x500, QRect(0, 0, 1920, 1080), 0x501, QRect(0, 0, 1920, 1080), otherApp));
    EXPECT_EQ(CompositionPlan::make(display(), output(1920, 1080), scene).windows(),
              (QList<std::uint32_t>{0x500, 0x300, 0x400}));
    // One with alpha hides nothing.
    scene.stack[2].hasAlpha = true;
    EXPECT_EQ(CompositionPlan::make(display(), output(1920, 1080), scene).windows().size(), 5);
}

TEST(CompositionPlan, PlacesPixmapsInTheFrame)
{
    const Scene scene = menuBesideCoveredWindow();

    // One to one: frames at their root positions, clients at theirs.
    auto plan = CompositionPlan::make(display(), output(1920, 1080), scene);
    EXPECT_EQ(plan.draws[0], (Draw{0x100, QRect(90, 70, 420, 340), QPoint(0, 0), false}));
    plan = CompositionPlan::make(application(sharedApp), output(1920, 1080), scene);
    EXPECT_EQ(plan.draws[0], (Draw{0x101, QRect(100, 100, 400, 300), QPoint(0, 0), false}));

    // A window alone lands at the frame's origin.
    plan = CompositionPlan::make(ContentFilter::forWindow(0x201, {}), output(400, 300), scene);
    EXPECT_EQ(plan.source, QRect(300, 200, 400, 300));
    EXPECT_EQ(plan.draws[0], (Draw{0x201, QRect(0, 0, 400, 300), QPoint(0, 0), false}));

    // A source rectangle is relative to the display; a pixmap partly outside it starts inside.
    auto region = output(800, 600);
    region.sourceRect = QRectF(100, 80, 800, 600);
    plan = CompositionPlan::make(application(sharedApp), region, scene);
    EXPECT_EQ(plan.source, QRect(100, 80, 800, 600));
    EXPECT_EQ(plan.draws[0], (Draw{0x101, QRect(0, 20, 400, 300), QPoint(0, 0), false}));
    region.sourceRect = QRectF(200, 150, 800, 600);
    plan = CompositionPlan::make(application(sharedApp), region, scene);
    EXPECT_EQ(plan.draws[0], (Draw{0x101, QRect(0, 0, 300, 250), QPoint(100, 50), false}));

    // A source rectangle never reaches beyond the display.
    region.sourceRect = QRectF(1500, 700, 800, 600);
    plan = CompositionPlan::make(display(), region, scene);
    EXPECT_EQ(plan.source, QRect(1500, 700, 420, 380));
}

TEST(CompositionPlan, ScalesToFitKeepingTheAspect)
{
    const Scene scene = menuBesideCoveredWindow();

    // Half size: positions and sizes halve.
    auto plan = CompositionPlan::make(display(), output(960, 540), scene);
    EXPECT_DOUBLE_EQ(plan.scale, 0.5);
    EXPECT_EQ(plan.content, QRect(0, 0, 960, 540));
    EXPECT_EQ(plan.draws[0], (Draw{0x100, QRect(45, 35, 210, 170), QPoint(0, 0), false}));

    // A 4:3 window in a wide frame is centred with black at the sides.
    plan = CompositionPlan::make(ContentFilter::forWindow(0x101, {}), output(800, 400), scene);
    EXPECT_NEAR(plan.scale, 4.0 / 3.0, 1e-9);
    EXPECT_EQ(plan.content, QRect(133, 0, 533, 400));
    EXPECT_EQ(plan.draws[0].to, plan.content);
}

// Video sizes are even: a source one pixel too wide or high is cropped, not scaled.
TEST(CompositionPlan, OddSourceIsCroppedToTheEvenOutput)
{
    Scene scene = menuBesideCoveredWindow();
    auto& client = *scene.stack[0].client;
    client.pixmapRect = client.bounds = QRect(100, 100, 401, 301);
    auto plan = CompositionPlan::make(ContentFilter::forWindow(0x101, {}), output(400, 300), scene);
    EXPECT_DOUBLE_EQ(plan.scale, 1.0);
    EXPECT_EQ(plan.source, QRect(100, 100, 400, 300));
    EXPECT_EQ(plan.content, QRect(0, 0, 400, 300));
    EXPECT_EQ(plan.draws[0], (Draw{0x101, QRect(0, 0, 400, 300), QPoint(0, 0), false}));

    // A region of odd width on a display, as a window with its surroundings gives.
    auto region = output(1240, 1080);
    region.sourceRect = QRectF(0, 0, 1241, 1080);
    plan = CompositionPlan::make(application(sharedApp), region, scene);
    EXPECT_DOUBLE_EQ(plan.scale, 1.0);
    EXPECT_EQ(plan.source, QRect(0, 0, 1240, 1080));

    // Two pixels too many is a real difference of size: scaled.
    client.pixmapRect = client.bounds = QRect(100, 100, 402, 300);
    plan = CompositionPlan::make(ContentFilter::forWindow(0x101, {}), output(400, 300), scene);
    EXPECT_LT(plan.scale, 1.0);
}

TEST(CompositionPlan, WindowAloneLeavesTheToolkitShadowOut)
{
    Scene scene = menuBesideCoveredWindow();
    // A client-side decorated window: a 20/10 px shadow frame around its 400 x 300 area.
    auto& client = *scene.stack[0].client;
    client.pixmapRect = QRect(80, 90, 440, 320);
    client.bounds = QRect(100, 100, 400, 300);
    client.hasAlpha = true;
    auto plan = CompositionPlan::make(ContentFilter::forWindow(0x101, {}), output(400, 300), scene);
    EXPECT_EQ(plan.draws[0], (Draw{0x101, QRect(0, 0, 400, 300), QPoint(20, 10), false}));
    // Among other windows the shadow is drawn and blended.
    plan = CompositionPlan::make(application(sharedApp), output(1920, 1080), scene);
    EXPECT_EQ(plan.draws[0], (Draw{0x101, QRect(80, 90, 440, 320), QPoint(0, 0), true}));
}

TEST(CompositionPlan, CursorOnlyWhenAskedAndWhereThePointerIs)
{
    Scene scene = menuBesideCoveredWindow();
    scene.cursor = Scene::Cursor{QPoint(150, 140), QPoint(4, 2), QSize(24, 24)};
    EXPECT_FALSE(CompositionPlan::make(display(), output(1920, 1080, false), scene).cursor);

    auto plan = CompositionPlan::make(display(), output(1920, 1080, true), scene);
    ASSERT_TRUE(plan.cursor);
    EXPECT_EQ(*plan.cursor, (Draw{0, QRect(146, 138, 24, 24), QPoint(0, 0), true}));

    plan = CompositionPlan::make(ContentFilter::forWindow(0x101, {}), output(400, 300, true), scene);
    ASSERT_TRUE(plan.cursor);
    EXPECT_EQ(plan.cursor->to, QRect(46, 38, 24, 24));

    // Outside the recorded area there is nothing to draw.
    scene.cursor->position = QPoint(1000, 900);
    EXPECT_FALSE(CompositionPlan::make(ContentFilter::forWindow(0x101, {}), output(400, 300, true), scene).cursor);
}

} // namespace kavo
