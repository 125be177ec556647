// The input driver's pointer side on fakes: glides, clicks on targets, real clicks and scrolling.
#include "unit/control/InputDriverFixture.h"

#include "Kavo/platform/task/CancelledError.h"

#include <QLineF>

#include <algorithm>
#include <numeric>


namespace kavo::test {
namespace {

using namespace std::chrono_literals;

TEST_F(InputDriverTest, GlideSamplesAndWaits)
{
    struct Case {
        const char* what;
        std::optional<QPointF> from; // a glide made first, window-relative; none: the first glide
        QPointF to;                  // window-relative
        int samples;
        std::chrono::milliseconds waited;
    };
    const Case cases[] = {
        {"the first glide starts at the window's centre", std::nullopt, {0, 0}, 52, 1232ms},
        {"a glide to where the pointer stands", QPointF(10, 10), {10, 10}, 34, 944ms},
        {"a glide of 1,300 points or more", QPointF(0, 0), {1300, 0}, 75, 1600ms},
        {"400 points", QPointF(0, 0), {0, 400}, 47, 1152ms},
    };
    AccessibilityOutline reader(ax, windows, appPid, sharedNumber);
    for (const Case& c : cases) {
        InputDriver fresh(reader, {ax, windows, events, clock}, clock.now());
        if (c.from)
            fresh.glide(windowFrame.topLeft() + *c.from, windowFrame);
        const qsizetype first = fresh.telemetry().size();
        const auto before = clock.monotonic();
        fresh.glide(windowFrame.topLeft() + c.to, windowFrame, QStringLiteral("click"));
        const auto samples = fresh.telemetry().mid(first);
        ASSERT_EQ(samples.size(), c.samples) << c.what;
        EXPECT_EQ(clock.monotonic() - before, c.waited) << c.what;
        EXPECT_EQ(samples.back(), (PointerSample {c.to.x(), c.to.y(), samples.front().atMs + 16 * (c.samples - 1),
                                                  QStringLiteral("move")}))
            << c.what;
        EXPECT_EQ(samples[1].atMs - samples[0].atMs, 16) << c.what;
        EXPECT_EQ(fresh.cursor(), c.to) << c.what;
        const QPointF start = c.from.value_or(QPointF(450, 350));
        EXPECT_LT(QLineF(QPointF(samples.front().x, samples.front().y), start).length(), 1) << c.what;
    }
    EXPECT_TRUE(events.events().isEmpty()) << "a glide posts nothing";
}

TEST_F(InputDriverTest, ClickChoosesTheWayToActivateTheTarget)
{
    struct Case {
        const char* what;
        QString role;
        QStringList actions;
        bool visual = false;
        bool front = false;
        bool web = false;
        bool refusesFocus = false; // as GTK 4's fields do
        QRectF frame = QRectF(200, 200, 80, 30);
        // What lies over the target: nothing, another application, or another window of the
        // same application.
        enum { open, otherApp, sameAppOtherWindow } covered = open;
        QString expected; // "press", "select", "focus", "real click", or the error text
    };
    const Case cases[] = {
        {.what = "a button offering a press", .role = "button", .actions = {"AXPress"}, .expected = "press"},
        {.what = "a row without a press is selected", .role = "row", .actions = {}, .expected = "select"},
        {.what = "a cell without a press is selected", .role = "cell", .actions = {}, .expected = "select"},
        {.what = "a text field is focused", .role = "textbox", .actions = {}, .expected = "focus"},
        {.what = "a text field offering its activation is focused, not activated", .role = "textbox",
         .actions = {"AXPress"}, .expected = "focus"},
        {.what = "a text field refusing the focus request is clicked for real, not activated", .role = "textbox",
         .actions = {"AXPress"}, .refusesFocus = true, .expected = "real click"},
        {.what = "a covered text field refusing the focus request", .role = "textbox", .actions = {"AXPress"},
         .refusesFocus = true, .covered = Case::otherApp, .expected = "unsupported: focus (-25205)"},
        {.what = "a pop-up without a press is focused", .role = "combobox", .actions = {}, .expected = "focus"},
        {.what = "anything else on screen gets a real click", .role = "image", .actions = {}, .expected = "real click"},
        {.what = "too small to click", .role = "image", .actions = {}, .frame = QRectF(200, 200, 1, 30), .expected = "unsupported: click on image"},
        {.what = "covered by another application", .role = "image", .actions = {}, .covered = Case::otherApp,
         .expected = "unsupported: click on image"},
        {.what = "covered by another window of the same application", .role = "image", .actions = {}, .covered = Case::sameAppOtherWindow,
         .expected = "unsupported: click on image"},
        {.what = "a visual target on screen", .role = "text", .actions = {}, .visual = true, .expected = "real click"},
        {.what = "a visual target covered", .role = "text", .actions = {}, .visual = true, .covered = Case::otherApp,
         .expected = "local_method_forbidden: the window is not on screen"},
        {.what = "a visual target under another window of the same application", .role = "text", .actions = {}, .visual = true,
         .covered = Case::sameAppOtherWindow, .expected = "local_method_forbidden: the window is not on screen"},
        {.what = "a link in a web page in front", .role = "link", .actions = {"AXPress"}, .front = true, .web = true, .expected = "real click"},
        {.what = "a link in a web page in the background", .role = "link", .actions = {"AXPress"}, .web = true, .expected = "press"},
        {.what = "a text field in a web page in front is never clicked", .role = "textbox", .actions = {}, .front = true, .web = true,
         .expected = "focus"},
    };
    for (const Case& c : cases) {
        FakeAccessibility fresh;
        FakeWindowServer list;
        FakeEventPoster poster;
        const AXElement application = fresh.addApplication(
            appPid, FakeElement {.attributes = {{QStringLiteral("AXFrontmost"), c.front}}});
        const AXElement win = fresh.add(application, FakeElement {.role = QStringLiteral("AXWindow"), .frame = windowFrame});
        const AXElement parent =
            c.web ? fresh.add(win, FakeElement {.role = QStringLiteral("AXWebArea"), .frame = windowFrame}) : win;
        const AXElement element = fresh.add(
            parent, FakeElement {.role = QStringLiteral("AXGroup"), .frame = c.frame, .settable = c.refusesFocus ? QStringList {QStringLiteral("AXSelected")}
                                                                : QStringList {QStringLiteral("AXSelected"), QStringLiteral("AXFocused")},
                                 .actions = c.actions});
        QList<WindowInfo> onScreen {shared()};
        if (c.covered != Case::open) {
            const qint32 owner = c.covered == Case::otherApp ? 99 : appPid;
            const QRectF over(150, 150, 300, 300);
            if (owner == appPid)
                fresh.add(application, FakeElement {.role = QStringLiteral("AXWindow"), .frame = over});
            else
                fresh.addApplication(owner, FakeElement {.children = {{.role = QStringLiteral("AXWindow"), .frame = over}}});
            onScreen.prepend(WindowInfo {.number = 8, .ownerPID = owner, .bounds = over, .name = {}, .onScreen = true});
            // The hit test finds the covering window first.
            fresh.setElementAtPosition([&fresh, over, owner, element](QPointF p) {
                if (over.contains(p))
                    return AXResult<AXElement>::success(
                        fresh.copyAttributeValue(fresh.application(owner), QStringLiteral("AXChildren"))
                            .value.elements()->back());
                return AXResult<AXElement>::success(element);
            });
        }
        list.setWindows(onScreen);
        AccessibilityOutline reader(fresh, list, appPid, sharedNumber);
        InputDriver d(reader, {fresh, list, poster, clock}, clock.now());
        const OutlineTarget target {c.visual ? application : element, c.frame, c.role, false, c.role + " \"x\"", c.visual};

        const QString error = failure([&] { d.click(target, windowFrame); });
        QString took = error;
        if (error.isEmpty()) {
            if (!poster.events(Kind::leftDown).isEmpty())
                took = "real click";
            else if (!fresh.performed().isEmpty())
                took = "press";
            else if (!fresh.writes().isEmpty())
                took = fresh.writes().front().attribute == u"AXSelected" ? "select" : "focus";
        }
        EXPECT_EQ(took, c.expected) << c.what;
        EXPECT_EQ(d.telemetry().back().kind, QStringLiteral("click")) << c.what << ": the press is marked either way";
        EXPECT_EQ(d.timeline().size(), error.isEmpty() ? 1 : 0) << c.what;
        if (error.isEmpty()) {
            const QVariantMap entry = d.timeline().front();
            EXPECT_EQ(entry.value("type").toString(), "click") << c.what;
            EXPECT_EQ(entry.value("frame").toRectF(), c.frame.translated(-windowFrame.topLeft())) << c.what;
            EXPECT_EQ(entry.value("element").toString(), target.label) << c.what;
        }
    }
}

TEST_F(InputDriverTest, FailedAccessibilityActionsGiveTheirCode)
{
    const AXElement button = add({.role = QStringLiteral("AXButton"), .frame = QRectF(200, 200, 80, 30),
                                  .actions = {QStringLiteral("AXPress")}});
    ax.onAction(button, QStringLiteral("AXPress"), [](FakeAccessibility&, const AXElement&) { return AXError::cannotComplete; });
    const AXElement row = add({.role = QStringLiteral("AXRow"), .frame = QRectF(200, 300, 80, 30)});
    EXPECT_EQ(failure([&] { driver().click({button, QRectF(200, 200, 80, 30), "button", false, "button"}, windowFrame); }),
              "unsupported: press (-25204)");
    EXPECT_EQ(failure([&] { driver().click({row, QRectF(200, 300, 80, 30), "row", false, "row"}, windowFrame); }),
              "unsupported: select row (-25205)");
    EXPECT_TRUE(driver().timeline().isEmpty());
}

TEST_F(InputDriverTest, RealClickPutsThePointerBack)
{
    events.setPointer(QPointF(1500, 900));
    const auto before = clock.monotonic();
    driver().clickAt(QPointF(300, 200));
    const auto posted = events.events();
    ASSERT_EQ(posted.size(), 4);
    EXPECT_EQ(posted[0].kind, Kind::mouseMoved);
    EXPECT_EQ(posted[1].kind, Kind::leftDown);
    EXPECT_EQ(posted[2].kind, Kind::leftUp);
    EXPECT_EQ(posted[2].at, QPointF(300, 200));
    EXPECT_EQ(posted[3].kind, Kind::warp);
    EXPECT_EQ(posted[3].at, QPointF(1500, 900));
    EXPECT_EQ(clock.monotonic() - before, 130ms);

    events.clear();
    events.setPointer(std::nullopt);
    driver().clickAt(QPointF(300, 200));
    EXPECT_TRUE(events.events(Kind::warp).isEmpty()) << "nowhere to put it back to";
}

TEST_F(InputDriverTest, FocusRetriesStaySingleClicks)
{
    const QRectF frame(200, 200, 80, 30);
    const AXElement field = add({.role = QStringLiteral("AXTextField"), .frame = frame,
                                 .attributes = {{QStringLiteral("AXFocused"), false}}});
    const OutlineTarget target {field, frame, "textbox", false, "textbox"};
    events.setClock(&clock);
    driver().focusByClicking(target);
    const auto downs = events.events(Kind::leftDown);
    ASSERT_EQ(downs.size(), 3) << "never focused: three attempts";
    EXPECT_GT(downs[1].when - downs[0].when, 500ms) << "beyond the double-click time";
    EXPECT_GT(downs[2].when - downs[1].when, 500ms);

    // Focused by the second click: no third.
    events.clear();
    int presses = 0;
    events.onEvent([&](const FakeEventPoster::Event& event) {
        if (event.kind == Kind::leftDown && ++presses == 2)
            ax.setAttribute(field, QStringLiteral("AXFocused"), true);
    });
    driver().focusByClicking(target);
    EXPECT_EQ(presses, 2);
}

TEST_F(InputDriverTest, ScrollBarSteps)
{
    struct Case {
        const char* what;
        QString direction;
        double amount;
        double start;
        std::optional<double> contentHeight; // none: no "AXContents"
        QList<double> values;
    };
    // The area is 400 points high.
    const Case cases[] = {
        {"up by 400 with 2,000 points more content", "up", 400, 0.5, 2400,
         {0.475, 0.45, 0.425, 0.4, 0.375, 0.35, 0.325, 0.3}},
        {"down stops at the end", "down", 400, 0.9, 2400,
         {0.9125, 0.925, 0.9375, 0.95, 0.9625, 0.975, 0.9875, 1.0}},
        {"no content element counts twice the area", "down", 400, 0, std::nullopt,
         {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0}},
    };
    for (const Case& c : cases) {
        FakeAccessibility fresh;
        FakeWindowServer list;
        list.setWindows({shared()});
        const AXElement application = fresh.addApplication(appPid);
        const AXElement win = fresh.add(application, FakeElement {.role = QStringLiteral("AXWindow"), .frame = windowFrame});
        const AXElement area = fresh.add(win, FakeElement {.role = QStringLiteral("AXScrollArea"),
                                                          .frame = QRectF(150, 100, 600, 400)});
        const AXElement bar = fresh.add(area, FakeElement {.role = QStringLiteral("AXScrollBar"), .value = c.start,
                                                          .frame = QRectF(740, 100, 10, 400),
                                                          .settable = {QStringLiteral("AXValue")}});
        fresh.link(area, QStringLiteral("AXVerticalScrollBar"), bar);
        if (c.contentHeight) {
            const AXElement content = fresh.add(area, FakeElement {.role = QStringLiteral("AXGroup"),
                                                                  .frame = QRectF(150, 100, 600, *c.contentHeight)});
            fresh.setAttribute(area, QStringLiteral("AXContents"), QList<AXElement> {content});
        }
        fresh.setElementAtPosition([area](QPointF) { return AXResult<AXElement>::success(area); });
        AccessibilityOutline reader(fresh, list, appPid, sharedNumber);
        InputDriver d(reader, {fresh, list, events, clock}, clock.now());
        const auto before = clock.monotonic();
        d.scroll(QPointF(300, 300), c.direction, c.amount, windowFrame);
        QList<double> written;
        for (const auto& write : fresh.writes())
            written.append(*write.value.number());
        ASSERT_EQ(written.size(), c.values.size()) << c.what;
        for (qsizetype i = 0; i < written.size(); ++i)
            EXPECT_NEAR(written[i], c.values[i], 1e-9) << c.what << " step " << i;
        EXPECT_EQ(clock.monotonic() - before, 240ms) << c.what;
        EXPECT_EQ(d.timeline().size(), 1) << c.what;
        EXPECT_FALSE(d.timeline().front().contains("frame")) << c.what;
    }
}

TEST_F(InputDriverTest, ScrollFindsItsAreaOrFails)
{
    struct Case {
        const char* what;
        QString direction;
        bool covered;         // another application's window lies over the point
        bool areas;           // the window holds scroll areas
        bool verticalBar;     // the largest one has a vertical bar
        bool writesRefused;   // the bar takes no value
        QString expected;     // the id of the bar written, or the error text
    };
    const Case cases[] = {
        {"the area under the point", "down", false, true, true, false, "small bar"},
        {"covered: the shared window's largest area", "down", true, true, true, false, "large bar"},
        {"Down with a capital D scrolls horizontally backwards", "Down", false, true, true, false, "small horizontal"},
        {"no scroll area at all", "down", true, false, true, false, "not found: scroll area"},
        {"the largest area has no vertical bar", "down", true, true, false, false, "unsupported: no scroll bar"},
        {"a bar that does not move", "down", false, true, true, true, "unsupported: the scroll bar did not move"},
    };
    for (const Case& c : cases) {
        FakeAccessibility fresh;
        FakeWindowServer list;
        const AXElement application = fresh.addApplication(appPid);
        const AXElement win = fresh.add(application, FakeElement {.role = QStringLiteral("AXWindow"), .frame = windowFrame});
        const AXElement plain = fresh.add(win, FakeElement {.role = QStringLiteral("AXGroup"), .frame = QRectF(100, 50, 50, 50)});
        QList<WindowInfo> onScreen {shared()};
        AXElement hit = plain;
        if (c.areas) {
            for (const auto& [name, frame] : {std::pair {QStringLiteral("small"), QRectF(150, 100, 200, 200)},
                                              {QStringLiteral("large"), QRectF(400, 100, 500, 500)}}) {
                const AXElement area = fresh.add(win, FakeElement {.id = name, .role = QStringLiteral("AXScrollArea"), .frame = frame});
                const AXElement inside = fresh.add(area, FakeElement {.role = QStringLiteral("AXStaticText"),
                                                                      .frame = QRectF(frame.topLeft(), QSizeF(20, 20))});
                if (name == u"small")
                    hit = inside;
                for (const char* axis : {"Vertical", "Horizontal"}) {
                    if (name == u"large" && QLatin1String(axis) == QLatin1String("Vertical") && !c.verticalBar)
                        continue;
                    const AXElement bar = fresh.add(area, FakeElement {.id = name + " " + QLatin1String(axis).toString().toLower(),
                                                                       .role = QStringLiteral("AXScrollBar"), .value = 0.5,
                                                                       .settable = {QStringLiteral("AXValue")}});
                    if (c.writesRefused)
                        fresh.onSet(bar, QStringLiteral("AXValue"),
                                    [](FakeAccessibility&, const AXElement&, const AXValue&) { return AXError::success; });
                    fresh.link(area, QStringLiteral("AX%1ScrollBar").arg(QLatin1String(axis)), bar);
                }
            }
        }
        if (c.covered) {
            const AXElement other = fresh.addApplication(99, FakeElement {.children = {{.role = QStringLiteral("AXScrollArea")}}});
            hit = fresh.copyAttributeValue(other, QStringLiteral("AXChildren")).value.elements()->front();
            onScreen.prepend(WindowInfo {.number = 8, .ownerPID = 99, .bounds = QRectF(100, 50, 400, 400),
                                                 .name = {}, .onScreen = true});
        }
        fresh.setElementAtPosition([hit](QPointF) { return AXResult<AXElement>::success(hit); });
        list.setWindows(onScreen);
        AccessibilityOutline reader(fresh, list, appPid, sharedNumber);
        InputDriver d(reader, {fresh, list, events, clock}, clock.now());
        const QString error = failure([&] { d.scroll(QPointF(60, 60), c.direction, 100, windowFrame); });
        QString took = error;
        if (error.isEmpty() && !fresh.writes().isEmpty())
            for (const QString id : {"small vertical", "small horizontal", "large vertical", "large horizontal"})
                if (fresh.element(id) == fresh.writes().front().element)
                    took = id.section(u' ', 0, 0) + (id.endsWith(u"horizontal") ? " horizontal" : " bar");
        EXPECT_EQ(took, c.expected) << c.what;
        if (c.expected == u"small horizontal") {
            EXPECT_LT(*fresh.writes().back().value.number(), 0.5) << c.what << ": backwards";
        }
        EXPECT_TRUE(events.events().isEmpty()) << c.what << ": no event in the background";
    }
}

// A web document has no scroll bars: in the background its content is moved through a child
// in view, as far as the children reach beyond the document's frame.
TEST_F(InputDriverTest, AWebDocumentScrollsByItsContent)
{
    struct Case {
        const char* what;
        QString direction;
        double amount;
        double headingTop;  // the first child's top; the document's is 100
        bool covered;       // another application's window lies over the point
        bool moves;         // the child moves when written
        std::optional<QPointF> last; // where the last write puts the child; none: no write
        QString error = {};
    };
    const Case cases[] = {
        {"down by the amount", "down", 100, 90, false, true, QPointF(120, -10)},
        {"up stops at the top", "up", 100, 90, false, true, QPointF(120, 100)},
        {"up at the top moves nothing", "up", 100, 110, false, true, std::nullopt},
        {"down stops at the end", "down", 5000, 90, false, true, QPointF(120, 90 - 1270)},
        {"no wider than its view: right moves nothing", "right", 100, 90, false, true, std::nullopt},
        {"covered: the document is the window's largest area", "down", 100, 90, true, true, QPointF(120, -10)},
        {"a page that does not move", "down", 100, 90, false, false, QPointF(120, -10),
         QStringLiteral("unsupported: the page did not move")},
    };
    for (const Case& c : cases) {
        FakeAccessibility fresh;
        FakeWindowServer list;
        QList<WindowInfo> onScreen {shared()};
        const AXElement application = fresh.addApplication(appPid);
        const AXElement win = fresh.add(application, FakeElement {.role = QStringLiteral("AXWindow"), .frame = windowFrame});
        const AXElement document = fresh.add(win, FakeElement {.role = QStringLiteral("AXWebArea"),
                                                              .frame = QRectF(100, 100, 900, 650)});
        const QStringList position {QStringLiteral("AXPosition")};
        const AXElement heading = fresh.add(document, FakeElement {.id = QStringLiteral("heading"),
                                                                  .role = QStringLiteral("AXHeading"),
                                                                  .frame = QRectF(120, c.headingTop, 800, 40),
                                                                  .settable = position});
        fresh.add(document, FakeElement {.role = QStringLiteral("AXStaticText"), .frame = QRectF(120, 200, 800, 20),
                                        .settable = position});
        fresh.add(document, FakeElement {.role = QStringLiteral("AXButton"), .frame = QRectF(120, 2000, 80, 20),
                                        .settable = position});
        if (!c.moves)
            fresh.onSet(heading, QStringLiteral("AXPosition"),
                        [](FakeAccessibility&, const AXElement&, const AXValue&) { return AXError::success; });
        if (c.covered) {
            fresh.addApplication(99, FakeElement {.children = {{.role = QStringLiteral("AXWindow"), .frame = QRectF(300, 300, 300, 200)}}});
            onScreen.prepend(WindowInfo {.number = 8, .ownerPID = 99, .bounds = QRectF(300, 300, 300, 200), .name = {},
                                         .onScreen = true});
        }
        list.setWindows(onScreen);
        AccessibilityOutline reader(fresh, list, appPid, sharedNumber);
        InputDriver d(reader, {fresh, list, events, clock}, clock.now());
        events.clear();
        const QString error = failure([&] { d.scroll(QPointF(300, 300), c.direction, c.amount, windowFrame); });
        EXPECT_EQ(error, c.error) << c.what;
        const auto writes = fresh.writes();
        if (c.last) {
            ASSERT_EQ(writes.size(), 8) << c.what;
            EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [&](const auto& w) { return w.element == heading; }))
                << c.what << ": the first child in view is moved";
            EXPECT_EQ(writes.back().value.point(), c.last) << c.what;
        } else {
            EXPECT_TRUE(writes.isEmpty()) << c.what;
        }
        EXPECT_EQ(d.timeline().size(), c.error.isEmpty() ? 1 : 0) << c.what;
        EXPECT_TRUE(events.events().isEmpty()) << c.what << ": no event in the background";
    }
}

TEST_F(InputDriverTest, WheelInFrontSpreadsTheAmount)
{
    struct Case {
        const char* what;
        QString direction;
        double amount;
        qint32 vertical;
        qint32 horizontal;
    };
    const Case cases[] = {
        {"100 down", "down", 100, -100, 0},
        {"0.5 right rounds to one", "right", 0.5, 0, -1},
        {"240 up", "up", 240, 240, 0},
        {"an amount beyond what a wheel event holds is limited", "down", 1e15, -10000000, 0},
    };
    setFront(true);
    // A point over an element with no scroll area above it: the wheel.
    add({.role = QStringLiteral("AXStaticText"), .frame = QRectF(300, 300, 100, 20)});
    for (const Case& c : cases) {
        events.clear();
        driver().scroll(QPointF(250, 260), c.direction, c.amount, windowFrame);
        const auto wheel = events.events(Kind::wheel);
        ASSERT_EQ(wheel.size(), 24) << c.what;
        const auto sum = [&](auto member) {
            return std::accumulate(wheel.begin(), wheel.end(), 0, [&](int s, const auto& e) { return s + e.*member; });
        };
        EXPECT_EQ(sum(&FakeEventPoster::Event::vertical), c.vertical) << c.what;
        EXPECT_EQ(sum(&FakeEventPoster::Event::horizontal), c.horizontal) << c.what;
        EXPECT_EQ(wheel.front().at, QPointF(350, 310)) << c.what;
    }
    EXPECT_EQ(timelineTypes(), (QStringList {"scroll", "scroll", "scroll", "scroll"}));
}

TEST_F(InputDriverTest, CancellationStopsAGlide)
{
    // Sharing ended: the glide's samples are taken, its wait is not.
    const auto before = clock.monotonic();
    cancellation.cancel();
    EXPECT_THROW(driver().glide(QPointF(500, 400), windowFrame), CancelledError);
    EXPECT_EQ(driver().telemetry().size(), 36) << "the samples are recorded";
    EXPECT_EQ(clock.monotonic(), before) << "no wait after the cancellation";
}

} // namespace
} // namespace kavo::test
