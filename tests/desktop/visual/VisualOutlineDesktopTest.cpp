// The visual pass with the real engine on the test desktop: the fixture's canvas, whose text
// only its pixels carry, and a window of another program laid over the shared one.
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/VisualOutline.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/linux/ocr/TesseractTextRecognizer.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "desktop/FixtureDesktop.h"
#include "desktop/capture/TestWindows.h"
#include "support/RunTask.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kavo {
namespace {

using test::FixtureApp;

const QString ada = QStringLiteral("Ada Lovelace");
const QString grace = QStringLiteral("Grace Hopper");
const QString canvasLabel = QStringLiteral("button \"Drawn on canvas\"");

std::string utf8(const QString& text) { return text.toStdString(); }

// The point a row names, "visible at (x,y) window points", in screen points.
std::optional<QPointF> visibleAt(const QString& row, const QRectF& window)
{
    static const QRegularExpression pattern(QStringLiteral("visible at \\((-?\\d+),(-?\\d+)\\) window points$"));
    const auto match = pattern.match(row);
    if (!match.hasMatch())
        return std::nullopt;
    return QPointF(window.x() + match.captured(1).toDouble(), window.y() + match.captured(2).toDouble());
}

// The canvas rectangle a fixture reported last ("canvas x y width height").
std::optional<QRect> canvasOf(FixtureApp& app)
{
    if (!app.waitForLine(QStringLiteral("canvas ")))
        return std::nullopt;
    const QStringList lines = app.lines();
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const QString& l) { return l.startsWith(QStringLiteral("canvas ")); });
    const QStringList f = last->split(u' ');
    return QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
}

class VisualOutlineDesktopTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FixtureApp::Options options;
        options.fullName = ada;
        s_desktop = std::make_unique<test::FixtureDesktop>(options);
        ASSERT_TRUE(s_desktop->start()) << "the fixture application did not come up";
        s_capture = std::make_unique<X11ScreenCapture>();
        s_recognizer = std::make_unique<TesseractTextRecognizer>();
    }
    static void TearDownTestSuite()
    {
        s_recognizer.reset();
        s_capture.reset();
        s_desktop.reset();
    }

    static FixtureApp& fixture() { return s_desktop->fixture(); }
    static qint32 pid() { return qint32(fixture().pid()); }

    static OutlineSnapshot read(const IdentityDetector& identity)
    {
        AccessibilityOutline reader(s_desktop->accessibility(), s_desktop->windows(), pid(), fixture().window(), identity);
        std::optional<OutlineSnapshot> snapshot = reader.read();
        EXPECT_TRUE(snapshot) << "the fixture window could not be read";
        return snapshot.value_or(OutlineSnapshot());
    }

    // The snapshot and its completion, read again until the canvas text shows (a window the
    // capture service has just started to follow is blank where it was covered until it
    // repaints) or 20 s pass.
    static std::pair<OutlineSnapshot, OutlineSnapshot> readUntilCanvas(const IdentityDetector& identity)
    {
        const VisualOutline visual(*s_capture, *s_recognizer, s_desktop->accessibility(), identity);
        OutlineSnapshot snapshot, done;
        test::spinUntil(
            [&] {
                snapshot = read(identity);
                done = visual.augment(snapshot, fixture().window(), pid(), false);
                return done.text.contains(QStringLiteral("Drawn on canvas"));
            },
            std::chrono::seconds(20));
        return {snapshot, done};
    }

    static const OutlineTarget* canvasTarget(const OutlineSnapshot& done)
    {
        for (const auto& [reference, target] : done.targets)
            if (target.visual && target.label == canvasLabel)
                return &target;
        return nullptr;
    }

    inline static std::unique_ptr<test::FixtureDesktop> s_desktop;
    inline static std::unique_ptr<X11ScreenCapture> s_capture;
    inline static std::unique_ptr<TesseractTextRecognizer> s_recognizer;
};

TEST_F(VisualOutlineDesktopTest, CanvasTextBecomesAVisualTargetWhereItIsDrawn)
{
    const auto canvas = canvasOf(fixture());
    ASSERT_TRUE(canvas);
    const auto [snapshot, done] = readUntilCanvas(IdentityDetector(ada));
    ASSERT_TRUE(done.text.contains(QStringLiteral("Drawn on canvas"))) << utf8(done.text);

    const OutlineTarget* drawn = canvasTarget(done);
    ASSERT_TRUE(drawn) << utf8(done.outline);
    EXPECT_EQ(drawn->element, s_desktop->accessibility().application(pid()));
    EXPECT_EQ(drawn->role, QStringLiteral("button"));
    // The text is drawn centred on the canvas.
    const QPointF centre = drawn->frame.center();
    EXPECT_TRUE(QRectF(*canvas).contains(drawn->frame)) << drawn->frame.x() << "," << drawn->frame.y();
    EXPECT_LE(std::abs(centre.x() - canvas->center().x()), 8) << centre.x();
    EXPECT_LE(std::abs(centre.y() - canvas->center().y()), 8) << centre.y();

    // Every visual row names a point on its own line, clear of the accessibility targets.
    QList<QRectF> accessible;
    for (const auto& [reference, target] : snapshot.targets)
        if (target.role != u"menubaritem")
            accessible.append(target.frame.adjusted(-4, -4, 4, 4));
    int rows = 0;
    for (const QString& row : done.outline.split(u'\n')) {
        if (!row.contains(QStringLiteral(" visual \u2014 ")))
            continue;
        ++rows;
        const QString reference = row.section(u'[', 1, 1).section(u']', 0, 0);
        const OutlineTarget& target = done.targets.at(reference);
        const auto point = visibleAt(row, done.window);
        ASSERT_TRUE(point) << utf8(row);
        EXPECT_TRUE(target.frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(*point)) << utf8(row);
        EXPECT_FALSE(std::any_of(accessible.begin(), accessible.end(),
                                 [&](const QRectF& frame) { return frame.contains(target.frame.center()); }))
            << utf8(row);
    }
    EXPECT_EQ(done.elements, snapshot.elements + rows);

    // The line naming the user gives one more identity rectangle, around that line.
    ASSERT_GT(done.identity.size(), snapshot.identity.size()) << utf8(done.text);
    const QRectF named = done.identity.last().translated(done.window.topLeft());
    EXPECT_TRUE(std::any_of(snapshot.identity.begin(), snapshot.identity.end(), [&](const QRectF& fromTree) {
        return fromTree.translated(done.window.topLeft()).intersects(named);
    }));
}

TEST_F(VisualOutlineDesktopTest, AWindowLaidOverTheSharedOneGivesNoText)
{
    const auto canvas = canvasOf(fixture());
    ASSERT_TRUE(canvas);
    const auto shared = s_desktop->windows().window(fixture().window());
    ASSERT_TRUE(shared);

    // Another program's window over most of the shared one, its canvas and signed-in line
    // included, showing another user's name.
    FixtureApp::Options options;
    options.title = QStringLiteral("Kavo Overlay");
    options.fullName = grace;
    options.geometry = shared->bounds.toRect().translated(120, 90);
    FixtureApp overlay(options);
    ASSERT_TRUE(overlay.start());
    const bool inFront = test::spinUntil([&] {
        const QList<WindowInfo> stack = s_desktop->windows().onScreenWindows();
        const auto at = [&](std::uint32_t number) {
            return std::find_if(stack.begin(), stack.end(), [&](const WindowInfo& w) { return w.number == number; });
        };
        return at(overlay.window()) < at(fixture().window()) && at(fixture().window()) != stack.end();
    });
    ASSERT_TRUE(inFront) << "the overlay is not in front of the shared window";

    // The screen in the shared window's frame shows the overlay: reading that would hand the
    // other program's text to the agent.
    const ShareableContent content = test::runTask(s_capture->shareableContent(true, true));
    ASSERT_FALSE(content.displays.isEmpty());
    StreamConfiguration region;
    region.width = int(shared->bounds.width());
    region.height = int(shared->bounds.height());
    region.sourceRect = shared->bounds.translated(-content.displays.first().frame.topLeft());
    region.showsCursor = false;
    QStringList onScreen;
    const bool overlaid = test::spinUntil([&] {
        const QImage screen = test::runTask(
            s_capture->screenshot(ContentFilter::forDisplay(content.displays.first().displayID, content.displays.first().frame), region));
        onScreen.clear();
        for (const TextObservation& line : s_recognizer->recognize(screen))
            onScreen.append(line.text.trimmed());
        return onScreen.join(u'\n').contains(grace);
    });
    ASSERT_TRUE(overlaid) << utf8(onScreen.join(u'\n'));

    // The visual pass reads the shared window's own pixels: its canvas where it is drawn,
    // nothing of the overlay, and no identity rectangle for the name only the overlay shows.
    const auto [snapshot, done] = readUntilCanvas(IdentityDetector(grace));
    ASSERT_TRUE(done.text.contains(QStringLiteral("Drawn on canvas"))) << utf8(done.text);
    EXPECT_FALSE(done.text.contains(QStringLiteral("Grace"))) << utf8(done.text);
    EXPECT_FALSE(done.text.contains(QStringLiteral("Hopper"))) << utf8(done.text);
    EXPECT_TRUE(done.identity.isEmpty());
    const OutlineTarget* drawn = canvasTarget(done);
    ASSERT_TRUE(drawn) << utf8(done.outline);
    EXPECT_TRUE(QRectF(*canvas).contains(drawn->frame.center()));
    // Only one canvas line: the overlay's own canvas is not read.
    EXPECT_EQ(done.text.count(QStringLiteral("Drawn on canvas")), 1) << utf8(done.text);
}

TEST_F(VisualOutlineDesktopTest, AMinimisedWindowLeavesTheSnapshotUnchanged)
{
    // A window of another program, minimised: it has no pixels to read.
    test::TestWindows other;
    const QRect frame(1100, 100, 600, 400);
    const std::uint32_t window = other.open(QStringLiteral("board"), frame, Qt::white);
    ASSERT_NE(window, 0u);
    other.minimize(QStringLiteral("board"));
    const bool hidden = test::spinUntil([&] {
        const ShareableContent content = test::runTask(s_capture->shareableContent(true, false));
        const ShareableWindow* listed = content.window(window);
        return listed && !listed->onScreen;
    });
    ASSERT_TRUE(hidden) << "the window was not minimised";

    const VisualOutline visual(*s_capture, *s_recognizer, s_desktop->accessibility(), IdentityDetector(ada));
    OutlineSnapshot given;
    given.outline = QStringLiteral("Scroll areas (layout only; offscreen content is not visual proof): {\"regions\":[]}");
    given.window = QRectF(frame);
    EXPECT_EQ(visual.augment(given, window, qint32(other.pid()), true), given);
    try {
        visual.capture(window);
        ADD_FAILURE() << "a minimised window was captured";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), QStringLiteral("not found: window on screen"));
    }
}

} // namespace
} // namespace kavo
