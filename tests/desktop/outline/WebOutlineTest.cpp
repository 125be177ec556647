// The outline of the web fixture's page (tests/fixture-web) as the agent would get it, in
// Chromium and in Firefox, read through the AT-SPI service on the test desktop.
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/BrowserFixture.h"
#include "support/FixtureDescription.h"
#include "support/RunTask.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace kavo {
namespace {

using test::BrowserFixture;
using Browser = BrowserFixture::Browser;

const QString fullName = QStringLiteral("Ada Lovelace");

// The point a row names, "visible at (x,y) window points", in screen points.
std::optional<QPointF> visibleAt(const QString& row, const QRectF& window)
{
    static const QRegularExpression pattern(QStringLiteral("visible at \\((-?\\d+),(-?\\d+)\\) window points$"));
    const auto match = pattern.match(row);
    if (!match.hasMatch())
        return std::nullopt;
    return QPointF(window.x() + match.captured(1).toDouble(), window.y() + match.captured(2).toDouble());
}

QString referenceOf(const QString& row) { return row.section(u'[', 1, 1).section(u']', 0, 0); }

using test::rowHolds;

test::Toolkit toolkitOf(Browser browser) { return browser == Browser::chromium ? test::Toolkit::chromium : test::Toolkit::firefox; }

// The controls of the shared fixture description that the web page holds too, as a browser
// has them; the page's own rows follow.
const QStringList sharedControls{"the name field",     "the search field", "the password field", "the check box",
                                 "the switch",         "the toggle button", "a radio button",     "another radio button",
                                 "the pop-up button",  "the editable combo box", "the slider",   "a button",
                                 "the disabled button", "a link"};

// One browser with the fixture page for all tests of a browser (starting one costs seconds),
// one browser at a time: each browser is a suite of its own.
class WebOutlineTest : public testing::TestWithParam<Browser> {
protected:
    struct Desktop {
        X11WindowServer windows;
        AtspiAccessibility accessibility{windows};
        std::unique_ptr<BrowserFixture> browser;
    };

    void SetUp() override
    {
        if (BrowserFixture::program(GetParam()).isEmpty())
            GTEST_SKIP() << BrowserFixture::name(GetParam()).toStdString() << " is not installed";
        if (!s_desktop) {
            s_desktop = std::make_unique<Desktop>();
            s_desktop->browser = std::make_unique<BrowserFixture>(BrowserFixture::Options{.browser = GetParam()});
            s_started = s_desktop->browser->start(s_desktop->accessibility, s_desktop->windows);
        }
        ASSERT_TRUE(s_started) << BrowserFixture::name(GetParam()).toStdString() << " did not come up";
        m_desktop = s_desktop.get();
    }
    static void TearDownTestSuite() { s_desktop.reset(); }

    AtspiAccessibility& ax() { return m_desktop->accessibility; }
    BrowserFixture& browser() { return *m_desktop->browser; }

    AccessibilityOutline reader(const IdentityDetector& identity = IdentityDetector(fullName))
    {
        return AccessibilityOutline(ax(), m_desktop->windows, qint32(browser().pid()), browser().window(), identity);
    }

    // A read once the page is whole in the tree: a browser builds it a moment after the page
    // has loaded, and Firefox gives the paragraphs their text last.
    std::optional<OutlineSnapshot> readPage()
    {
        std::optional<OutlineSnapshot> snapshot;
        test::spinUntil(
            [&] {
                snapshot = reader().read();
                return snapshot && snapshot->outline.contains(QStringLiteral("Far button"))
                    && snapshot->text.contains(QStringLiteral("signed in as Ada Lovelace"))
                    && snapshot->text.contains(QStringLiteral("The end of the long page"));
            },
            std::chrono::seconds(30));
        return snapshot;
    }

    static QStringList rows(const OutlineSnapshot& snapshot) { return snapshot.outline.split(u'\n').mid(1); }

    Desktop* m_desktop = nullptr;
    inline static std::unique_ptr<Desktop> s_desktop;
    inline static bool s_started = false;
};

TEST_P(WebOutlineTest, EveryControlHasARowWithItsRoleStatesValueAndPlace)
{
    const auto snapshot = readPage();
    ASSERT_TRUE(snapshot);
    const QStringList outline = rows(*snapshot);

    // A browser names a combo box after its label and shows its choice or typed text as value.
    std::vector<QStringList> expected;
    for (const test::ExpectedRow& row : test::fixtureDescription().rows) {
        if (!sharedControls.contains(QString::fromUtf8(row.control)))
            continue;
        // Firefox tells the button with a pressed state a plain push button in some runs and a
        // toggle button in others, whatever the page; only Chromium is held to the row.
        if (GetParam() == Browser::firefox && row.control == std::string_view("the toggle button"))
            continue;
        if (const auto pieces = row.piecesFor(toolkitOf(GetParam())))
            expected.push_back(*pieces);
    }
    ASSERT_GE(qsizetype(expected.size()), sharedControls.size() - 1) << "each shared control has a row";
    expected.insert(expected.end(), {
        {"] textbox \"Name\" value=\"Ada\" in \"Account\" \u2014 visible at ("},
        {"] link \"again\" \u2014 visible at ("},
        {"] row \"Invoice 42 \u00b7 ", "Overdue\" \u2014 visible at ("},
        // Inside the frame, scoped by the frame's title.
        {"] button \"Frame button\" in \"Embedded page\" \u2014 visible at ("},
        // At the end of the long page.
        {"] button \"Far button\" \u2014 offscreen-below (scroll to reveal)"},
    });
    for (const QStringList& pieces : expected) {
        SCOPED_TRACE(pieces.join(u' ').toStdString());
        EXPECT_TRUE(std::any_of(outline.begin(), outline.end(), [&](const QString& row) { return rowHolds(row, pieces); }))
            << snapshot->outline.toStdString();
    }
    EXPECT_FALSE(snapshot->outline.contains(QChar(0xFFFC))) << "no embedded-object mark in a name";

    // Places are window points of the client area the window list reports.
    const auto listed = m_desktop->windows.window(browser().window());
    ASSERT_TRUE(listed);
    EXPECT_EQ(snapshot->window, listed->bounds);
    for (const QString& row : outline) {
        const auto point = visibleAt(row, snapshot->window);
        if (!point)
            continue;
        const OutlineTarget& target = snapshot->targets.at(referenceOf(row));
        EXPECT_TRUE(target.frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(*point)) << row.toStdString();
        EXPECT_TRUE(snapshot->window.contains(*point)) << row.toStdString();
    }
    // A click at the button's point lands on the button.
    const auto save = std::find_if(outline.begin(), outline.end(),
                                   [](const QString& row) { return row.contains(QStringLiteral("] button \"Save\"")); });
    ASSERT_NE(save, outline.end());
    const auto hit = ax().elementAtPosition(visibleAt(*save, snapshot->window).value_or(QPointF()));
    ASSERT_TRUE(hit.ok());
    // Chromium may answer with the button's own text inside it.
    const AXElement& button = snapshot->targets.at(referenceOf(*save)).element;
    EXPECT_TRUE(hit.value == button
                || ax().copyAttributeValue(hit.value, QString(ax::attribute::parent)).value.element() == button);
}

// Headings, paragraphs, divs, list items, table cells and the frame's text reach the
// visible-text channel, without the marks of the links inside them.
TEST_P(WebOutlineTest, TheTextOfThePageReachesTheVisibleText)
{
    const auto snapshot = readPage();
    ASSERT_TRUE(snapshot);
    const QStringList text = snapshot->text.split(u'\n');
    for (const QString& line : test::fixtureDescription().textLines)
        EXPECT_TRUE(text.contains(line)) << line.toStdString();
    for (const char* line : {"Welcome to the web fixture", "Hello , friend: signed in as Ada Lovelace", "Fruit",
                             "Invoice 42", "Overdue", "A note written in a div", "Text inside the frame",
                             "The end of the long page"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << snapshot->text.toStdString();
    // Firefox writes the list marker into the item's text.
    for (const char* item : {"Apple", "Banana", "Cherry"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(item)) || text.contains(QString::fromUtf8("\u2022 ") + item))
            << item << "\n" << snapshot->text.toStdString();
    EXPECT_FALSE(snapshot->text.contains(QChar(0xFFFC)));
}

// The name sits in a paragraph after a link and an emphasis, each an embedded object of the
// paragraph's text: its rectangle still covers the whole name and little more.
TEST_P(WebOutlineTest, TheIdentityRectangleCoversTheWholeName)
{
    const auto reported = browser().server().waitForLine(QStringLiteral("name-box "));
    ASSERT_TRUE(reported);
    const QStringList box = reported->split(u' ');
    ASSERT_EQ(box.size(), 5);
    // Firefox tells no glyph boxes until it has laid the text out.
    auto snapshot = readPage();
    test::spinUntil([&] {
        snapshot = reader().read();
        return snapshot && !snapshot->identity.isEmpty();
    });
    ASSERT_TRUE(snapshot);
    ASSERT_FALSE(snapshot->identity.isEmpty());

    // The page's box is in points of the page's view: find the view on screen.
    const QRectF document = [&] {
        for (const auto& [reference, target] : snapshot->targets)
            if (target.label == QStringLiteral("link \"again\""))
                return target.frame;
        return QRectF();
    }();
    ASSERT_FALSE(document.isEmpty());
    const auto linkBox = browser().server().waitForLine(QStringLiteral("link-box "));
    ASSERT_TRUE(linkBox);
    const QPointF view = document.topLeft() - QPointF(linkBox->section(u' ', 1, 1).toDouble(), linkBox->section(u' ', 2, 2).toDouble());
    const QRectF name = QRectF(box[1].toDouble(), box[2].toDouble(), box[3].toDouble(), box[4].toDouble()).translated(view);

    for (const QRectF& rect : snapshot->identity) {
        const QRectF screen = rect.translated(snapshot->window.topLeft());
        SCOPED_TRACE(QStringLiteral("identity (%1,%2 %3x%4), name (%5,%6 %7x%8)")
                         .arg(screen.x()).arg(screen.y()).arg(screen.width()).arg(screen.height())
                         .arg(name.x()).arg(name.y()).arg(name.width()).arg(name.height())
                         .toStdString());
        // The name's glyphs with a margin of 3 points to each side.
        EXPECT_LE(screen.left(), name.left() + 1);
        EXPECT_GE(screen.right(), name.right() - 1);
        EXPECT_LE(screen.width(), name.width() + 6 + 4) << "not the whole line";
        EXPECT_TRUE(screen.adjusted(-2, -2, 2, 2).contains(name.center()));
    }

    const auto nobody = reader(IdentityDetector(QStringLiteral("Grace Hopper"))).read();
    ASSERT_TRUE(nobody);
    EXPECT_TRUE(nobody->identity.isEmpty());
}

// A press through the accessibility service reaches the page, which tells what it saw, and the
// next read shows the new state.
TEST_P(WebOutlineTest, APressIsReportedByThePageAndShowsInTheNextRead)
{
    auto snapshot = readPage();
    ASSERT_TRUE(snapshot);
    // Elements by their labels, kept apart from the snapshot, which the next read replaces.
    const auto find = [&](const QString& label) -> std::optional<AXElement> {
        for (const auto& [reference, target] : snapshot->targets)
            if (target.label == label)
                return target.element;
        return std::nullopt;
    };
    const auto save = find(QStringLiteral("button \"Save\""));
    ASSERT_TRUE(save);
    const int since = browser().server().mark();
    EXPECT_EQ(ax().performAction(*save, QString(ax::action::press)), AXError::success);
    EXPECT_TRUE(browser().server().waitForLine(QStringLiteral("click save"), since));

    // The switch turns on: the page says so, and the next read shows it.
    const auto wifi = find(QStringLiteral("switch \"Wi-Fi\""));
    ASSERT_TRUE(wifi);
    EXPECT_EQ(ax().performAction(*wifi, QString(ax::action::press)), AXError::success);
    EXPECT_TRUE(browser().server().waitForLine(QStringLiteral("change wifi on"), since));
    const bool shown = test::spinUntil([&] {
        snapshot = reader().read();
        return snapshot && rowHolds(snapshot->outline, {"] switch \"Wi-Fi\"", " checked in \"Account\" \u2014 "});
    });
    EXPECT_TRUE(shown) << (snapshot ? snapshot->outline.toStdString() : "no snapshot");
    // Back as it was for the other tests.
    EXPECT_EQ(ax().performAction(*wifi, QString(ax::action::press)), AXError::success);
    EXPECT_TRUE(browser().server().waitForLine(QStringLiteral("change wifi off"), since));
}

std::string browserName(const testing::TestParamInfo<Browser>& info) { return BrowserFixture::name(info.param).toStdString(); }

INSTANTIATE_TEST_SUITE_P(Chromium, WebOutlineTest, testing::Values(Browser::chromium), browserName);
INSTANTIATE_TEST_SUITE_P(Firefox, WebOutlineTest, testing::Values(Browser::firefox), browserName);

} // namespace
} // namespace kavo
