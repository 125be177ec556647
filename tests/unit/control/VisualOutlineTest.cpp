#include "Kavo/control/VisualOutline.h"

#include "Kavo/control/OutlineText.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/StreamError.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeTextRecognizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kavo {

using test::FakeAccessibility;
using test::FakeScreenCapture;
using test::FakeTextRecognizer;

namespace {

using namespace std::chrono_literals;

constexpr qint32 appPid = 42;
constexpr std::uint32_t sharedNumber = 7;
// The window in screen points; its image has one pixel per point unless a test says otherwise.
const QRectF windowFrame(100, 50, 800, 600);
const QString ada = QStringLiteral("Ada Lovelace");

std::string utf8(const QString& text) { return text.toStdString(); }

// A line as the recogniser reports it, its box in window points (one pixel each).
TextObservation seen(const QString& text, QRectF box, double confidence = 0.9)
{
    return TextObservation{text, box, confidence};
}

OutlineTarget target(const QString& role, QRectF frame)
{
    return OutlineTarget{AXElement(), frame, role, false, role, false};
}

// A snapshot of the window with the given targets, as the outline read hands it over.
OutlineSnapshot snapshotWith(std::vector<OutlineTarget> targets, bool web = false)
{
    OutlineSnapshot snapshot;
    snapshot.outline = QStringLiteral("Scroll areas (layout only; offscreen content is not visual proof): {\"regions\":[]}");
    snapshot.text = QStringLiteral("Welcome");
    snapshot.window = windowFrame;
    snapshot.milliseconds = 12;
    snapshot.web = web;
    for (OutlineTarget& t : targets)
        snapshot.targets.emplace(QStringLiteral("ref_") + QString::number(++snapshot.elements), std::move(t));
    return snapshot;
}

// The services a visual pass is given, with the shared window listed on screen and a white
// screenshot of it.
struct Desk {
    Desk()
    {
        ShareableWindow window;
        window.windowID = sharedNumber;
        window.title = QStringLiteral("Board");
        window.frame = windowFrame;
        window.onScreen = true;
        capture.content.windows = {window};
        capture.screenshotImage = QImage(windowFrame.size().toSize(), QImage::Format_RGB32);
        capture.screenshotImage.fill(Qt::white);
        application = ax.addApplication(appPid);
    }

    VisualOutline visual(std::chrono::milliseconds limit = 5s)
    {
        return VisualOutline(capture, recognizer, ax, IdentityDetector(ada), limit);
    }

    OutlineSnapshot augment(const OutlineSnapshot& snapshot, const QList<TextObservation>& lines, bool force = false)
    {
        recognizer.setObservations(lines);
        return visual().augment(snapshot, sharedNumber, appPid, force);
    }

    FakeScreenCapture capture;
    FakeTextRecognizer recognizer;
    FakeAccessibility ax;
    AXElement application;
};

class VisualOutlineTest : public testing::Test, public Desk {};

QStringList visualRows(const OutlineSnapshot& snapshot)
{
    QStringList rows;
    for (const QString& row : snapshot.outline.split(u'\n'))
        if (row.contains(QStringLiteral(" visual \u2014 ")))
            rows.append(row);
    return rows;
}

} // namespace

TEST_F(VisualOutlineTest, AnUncoveredLineBecomesAVisualTarget)
{
    OutlineSnapshot given = snapshotWith({});
    given.elements = 12;
    // Its centre lies 10.5 points right of the window's origin, 20 below.
    const QRectF box(0.5, 15, 20, 10);
    const OutlineSnapshot done = augment(given, {seen(QStringLiteral("  Sign in \n"), box)});

    EXPECT_EQ(done.outline, given.outline + QStringLiteral("\n  [ref_13] button \"Sign in\" visual \u2014 visible at (11,20) window points"));
    EXPECT_EQ(done.elements, 13);
    ASSERT_EQ(done.targets.count(QStringLiteral("ref_13")), 1u);
    EXPECT_EQ(done.targets.at(QStringLiteral("ref_13")),
              (OutlineTarget{application, box.translated(windowFrame.topLeft()), QStringLiteral("button"), false,
                             QStringLiteral("button \"Sign in\""), true}));
    EXPECT_EQ(done.text, QStringLiteral("Welcome\nSign in"));
    // What the read measured stays.
    EXPECT_EQ(done.window, given.window);
    EXPECT_EQ(done.milliseconds, given.milliseconds);
    EXPECT_EQ(done.web, given.web);
    EXPECT_TRUE(done.identity.isEmpty());
}

TEST_F(VisualOutlineTest, WhenRecognitionRuns)
{
    const QRectF frame(150, 100, 50, 20);
    const OutlineTarget menu = target(QStringLiteral("menubaritem"), frame);
    const OutlineTarget button = target(QStringLiteral("button"), frame);
    struct Case {
        const char* what;
        std::vector<OutlineTarget> targets;
        bool web;
        bool force;
        bool runs;
    };
    const std::vector<Case> cases{
        {"a web page with three targets", {button, button, button}, true, false, false},
        {"a web page with three targets, forced", {button, button, button}, true, true, true},
        {"a web page with two targets and menu-bar items", {button, button, menu, menu, menu}, true, false, true},
        {"a native window with many targets", {button, button, button, button}, false, false, true},
        {"a native window without targets", {}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = capture.screenshotRequests.size();
        const OutlineSnapshot given = snapshotWith(c.targets, c.web);
        const OutlineSnapshot done = augment(given, {seen(QStringLiteral("Canvas label"), QRectF(400, 300, 80, 12))}, c.force);
        EXPECT_EQ(capture.screenshotRequests.size() - before, c.runs ? 1 : 0);
        EXPECT_EQ(done.elements, given.elements + (c.runs ? 1 : 0));
    }
}

TEST_F(VisualOutlineTest, ALineNearAnAccessibilityTargetAddsOnlyText)
{
    // The target spans window points 100..200 x 100..120; 4 points around it count as covered.
    const OutlineSnapshot given = snapshotWith({target(QStringLiteral("textbox"), QRectF(200, 150, 100, 20))});
    const auto around = [](double x, double y) { return QRectF(x - 5, y - 3, 10, 6); }; // centred on (x, y)
    const OutlineSnapshot done = augment(given, {
        seen(QStringLiteral("inside"), around(150, 110)),
        seen(QStringLiteral("within four"), around(204, 124)),
        seen(QStringLiteral("beyond four"), around(204.5, 110)),
        seen(QStringLiteral("twice"), QRectF(500, 500, 40, 10)),
        seen(QStringLiteral("twice"), QRectF(500, 500, 40, 10)), // visual targets cover nothing
    });
    EXPECT_EQ(visualRows(done),
              (QStringList{
                  QStringLiteral("  [ref_2] button \"beyond four\" visual \u2014 visible at (205,110) window points"),
                  QStringLiteral("  [ref_3] button \"twice\" visual \u2014 visible at (520,505) window points"),
                  QStringLiteral("  [ref_4] button \"twice\" visual \u2014 visible at (520,505) window points"),
              }));
    EXPECT_EQ(done.text, QStringLiteral("Welcome\ninside\nwithin four\nbeyond four\ntwice\ntwice"));
}

TEST_F(VisualOutlineTest, RolesAndCuts)
{
    const QString five = QStringLiteral("one  two three four five");
    const QString longWords = QString(130, u'x') + QStringLiteral(" a b c d e f");
    const QString quoted = QString(79, u'q') + QStringLiteral("\"tail");
    struct Case {
        QString line;
        QString row;   // after "[ref_2] "
        QString label;
    };
    const std::vector<Case> cases{
        {five, QStringLiteral("button \"one  two three four five\""), QStringLiteral("button \"one  two three four five\"")},
        {five + QStringLiteral(" six"), QStringLiteral("text \"one  two three four five six\""),
         QStringLiteral("text \"one  two three four five six\"")},
        // Only the first 120 characters count as words; the row shows those, the label 80.
        {longWords, QStringLiteral("button \"") + QString(120, u'x') + u'"',
         QStringLiteral("button \"") + QString(80, u'x') + u'"'},
        // The cut comes before the escape.
        {quoted, QStringLiteral("button \"") + QString(79, u'q') + QStringLiteral("\\\"tail\""),
         QStringLiteral("button \"") + QString(79, u'q') + QStringLiteral("\\\"\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.line));
        const OutlineSnapshot done = augment(snapshotWith({target(QStringLiteral("button"), QRectF(0, 0, 10, 10))}),
                                             {seen(c.line, QRectF(10, 10, 300, 10))});
        ASSERT_EQ(visualRows(done).size(), 1);
        EXPECT_TRUE(visualRows(done).first().startsWith(QStringLiteral("  [ref_2] ") + c.row + QStringLiteral(" visual")))
            << utf8(visualRows(done).first());
        EXPECT_EQ(done.targets.at(QStringLiteral("ref_2")).label, c.label);
    }
}

TEST_F(VisualOutlineTest, AtMost150TargetsAndAllTheirTextUpTo6000Characters)
{
    QList<TextObservation> lines;
    for (int i = 0; i < 200; ++i)
        lines.append(seen(QStringLiteral("line %1").arg(i), QRectF(10, 2 * i, 40, 2)));
    OutlineSnapshot given = snapshotWith({});
    given.elements = 3;
    const OutlineSnapshot done = augment(given, lines);
    EXPECT_EQ(done.elements, 153);
    EXPECT_EQ(done.targets.size(), 150u);
    EXPECT_EQ(visualRows(done).last(), QStringLiteral("  [ref_153] button \"line 149\" visual \u2014 visible at (30,299) window points"));
    const QStringList text = done.text.split(u'\n');
    EXPECT_EQ(text.size(), 201);
    EXPECT_EQ(text.last(), QStringLiteral("line 199"));

    // A long text is cut to 6,000 characters as the user counts them.
    const QString accent = QString::fromUtf8("e\u0301");
    const OutlineSnapshot cut = augment(snapshotWith({}), {seen(QString(3000, u'a'), QRectF(0, 0, 10, 10)),
                                                          seen(accent.repeated(4000), QRectF(0, 20, 10, 10))});
    EXPECT_EQ(OutlineText::length(cut.text), 6000);
    EXPECT_TRUE(cut.text.endsWith(accent));
    EXPECT_EQ(cut.text, QStringLiteral("Welcome\n") + QString(3000, u'a') + u'\n' + accent.repeated(6000 - 3009));
}

TEST_F(VisualOutlineTest, LinesBelowTheConfidenceOrWithoutTextAreDropped)
{
    const QRectF window(100, 50, 400, 300);
    // The image has twice the window's pixels: boxes are mapped back by its real size.
    QImage image(800, 600, QImage::Format_RGB32);
    recognizer.setObservations({
        seen(QStringLiteral("kept"), QRectF(200, 100, 40, 20), 0.4),
        seen(QStringLiteral("just below"), QRectF(0, 0, 40, 20), 0.3999),
        seen(QStringLiteral(" \n\t"), QRectF(0, 0, 40, 20), 1.0),
    });
    const QList<RecognizedLine> lines = visual().recognize(image, window);
    EXPECT_EQ(lines, (QList<RecognizedLine>{{QStringLiteral("kept"), QRectF(200, 100, 20, 10)}}));

    const OutlineSnapshot done = augment(snapshotWith({}), {seen(QStringLiteral("just below"), QRectF(0, 0, 40, 20), 0.3999)});
    EXPECT_EQ(done, snapshotWith({}));
}

TEST_F(VisualOutlineTest, WhereTheFullNameShows)
{
    struct Case {
        const char* what;
        QRectF box; // window points
        QList<QRectF> identity;
    };
    const std::vector<Case> cases{
        {"inside the window: grown by 3 and 2 points", QRectF(100, 200, 90, 12), {QRectF(97, 198, 96, 16)}},
        {"at the window's left edge: clipped to it", QRectF(1, 10, 90, 12), {QRectF(0, 8, 94, 16)}},
        {"less than 2 points inside", QRectF(-94, 10, 90, 12), {}},
        {"wholly outside", QRectF(900, 10, 90, 12), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutlineSnapshot given = snapshotWith({});
        given.identity = {QRectF(5, 5, 10, 10)};
        const OutlineSnapshot done = augment(given, {seen(QStringLiteral("Signed in as ada lovelace"), c.box),
                                                     seen(QStringLiteral("Ada"), QRectF(10, 300, 30, 12))});
        EXPECT_EQ(done.identity, given.identity + c.identity);
    }
}

TEST(VisualOutline, AnyFailureLeavesTheSnapshotUnchanged)
{
    const QList<TextObservation> line{seen(QStringLiteral("Canvas label"), QRectF(400, 300, 80, 12))};
    struct Case {
        const char* what;
        std::function<void(Desk&)> arrange;
        QString error; // what capture() throws; empty: capture succeeds
    };
    const std::vector<Case> cases{
        {"the window is not listed", [](Desk& d) { d.capture.content.windows.clear(); }, QStringLiteral("not found: window")},
        {"the window is minimised", [](Desk& d) { d.capture.content.windows[0].onScreen = false; },
         QStringLiteral("not found: window on screen")},
        {"the listing fails",
         [](Desk& d) {
             d.capture.contentError = std::make_exception_ptr(StreamError(StreamError::noWindowList, QStringLiteral("No windows.")));
         },
         QStringLiteral("No windows.")},
        {"the screenshot is refused",
         [](Desk& d) {
             d.capture.screenshotError = std::make_exception_ptr(StreamError(StreamError::userDeclined, QStringLiteral("Refused.")));
         },
         QStringLiteral("Refused.")},
        {"the screenshot is empty", [](Desk& d) { d.capture.screenshotImage = QImage(); }, QStringLiteral("not found: screenshot")},
        {"recognition fails",
         [](Desk& d) { d.recognizer.setError(std::make_exception_ptr(Error(QStringLiteral("test"), 1, QStringLiteral("No data.")))); },
         {}},
        {"nothing is recognised", [](Desk& d) { d.recognizer.setObservations({}); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desk desk;
        desk.recognizer.setObservations(line);
        c.arrange(desk);
        if (!c.error.isEmpty()) {
            try {
                desk.visual().capture(sharedNumber);
                ADD_FAILURE() << "capture succeeded";
            } catch (const Error& error) {
                EXPECT_EQ(error.description(), c.error);
            }
        }
        const OutlineSnapshot given = snapshotWith({target(QStringLiteral("button"), QRectF(0, 0, 10, 10))});
        EXPECT_EQ(desk.visual().augment(given, sharedNumber, appPid, false), given);
    }
}

TEST_F(VisualOutlineTest, TheScreenshotIsTheWindowsOwnImage)
{
    // The window is on screen: still its own image, never a rectangle of the screen that other
    // windows may lie over.
    visual().capture(sharedNumber);
    ASSERT_EQ(capture.screenshotRequests.size(), 1);
    const auto& [filter, configuration] = capture.screenshotRequests.first();
    EXPECT_EQ(filter, ContentFilter::forWindow(sharedNumber, windowFrame));
    EXPECT_EQ(configuration.width, 800);
    EXPECT_EQ(configuration.height, 600);
    EXPECT_FALSE(configuration.showsCursor);
    EXPECT_FALSE(configuration.sourceRect);
    // Minimised windows are listed too, so they can be told from closed ones.
    ASSERT_EQ(capture.contentRequests.size(), 1);
    EXPECT_TRUE(capture.contentRequests.first().excludingDesktopWindows);
    EXPECT_FALSE(capture.contentRequests.first().onScreenWindowsOnly);
}

TEST_F(VisualOutlineTest, AScreenshotThatDoesNotComeInTimeIsGivenUp)
{
    capture.hold();
    try {
        visual(50ms).capture(sharedNumber);
        ADD_FAILURE() << "capture succeeded";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), QStringLiteral("not found: screenshot in time"));
    }
    // The late answer lands in a holder the waiter no longer looks at; the next screenshot,
    // queued behind it, comes back whole.
    capture.release();
    EXPECT_EQ(visual().capture(sharedNumber).size(), windowFrame.size().toSize());
}

} // namespace kavo
