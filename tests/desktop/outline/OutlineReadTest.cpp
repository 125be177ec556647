// The outline of the fixture application's window as the agent would get it, read through the
// AT-SPI service on the test desktop.
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/WindowLevel.h"
#include "desktop/FixtureDesktop.h"
#include "support/RunTask.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace kavo {
namespace {

using test::FixtureApp;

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

class OutlineReadTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FixtureApp::Options options;
        options.fullName = fullName;
        s_desktop = std::make_unique<test::FixtureDesktop>(options);
        ASSERT_TRUE(s_desktop->start()) << "the fixture application did not come up";
    }
    static void TearDownTestSuite() { s_desktop.reset(); }

    static AtspiAccessibility& ax() { return s_desktop->accessibility(); }
    static FixtureApp& fixture() { return s_desktop->fixture(); }
    static X11WindowServer& windows() { return s_desktop->windows(); }

    AccessibilityOutline reader(const IdentityDetector& identity = IdentityDetector(fullName))
    {
        return AccessibilityOutline(ax(), windows(), qint32(fixture().pid()), fixture().window(), identity);
    }

    static QStringList rows(const OutlineSnapshot& snapshot) { return snapshot.outline.split(u'\n').mid(1); }

    inline static std::unique_ptr<test::FixtureDesktop> s_desktop;
};

TEST_F(OutlineReadTest, VisiblePointsLieOnTheirElements)
{
    const auto snapshot = reader().read();
    ASSERT_TRUE(snapshot);
    const auto listed = windows().window(fixture().window());
    ASSERT_TRUE(listed);
    EXPECT_EQ(snapshot->window, listed->bounds);

    const QStringList outline = rows(*snapshot);
    int visible = 0;
    for (const QString& row : outline) {
        const auto point = visibleAt(row, snapshot->window);
        if (!point)
            continue;
        ++visible;
        const OutlineTarget& target = snapshot->targets.at(referenceOf(row));
        EXPECT_TRUE(target.frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(*point)) << row.toStdString();
        EXPECT_TRUE(snapshot->window.contains(*point)) << row.toStdString();
    }
    EXPECT_GE(visible, 20);

    // A click at a button's point would land on the button.
    const auto save = std::find_if(outline.begin(), outline.end(),
                                   [](const QString& row) { return row.contains(QStringLiteral("button \"Save\"")); });
    ASSERT_NE(save, outline.end());
    const auto hit = ax().elementAtPosition(visibleAt(*save, snapshot->window).value_or(QPointF()));
    ASSERT_TRUE(hit.ok());
    EXPECT_EQ(hit.value, snapshot->targets.at(referenceOf(*save)).element);
    EXPECT_EQ(snapshot->targets.at(referenceOf(*save)).label, QStringLiteral("button \"Save\""));
}

TEST_F(OutlineReadTest, AnOpenMenuIsReadUnderOpenMenu)
{
    AccessibilityOutline outline = reader();
    const int since = fixture().mark();
    fixture().send(QStringLiteral("open-menu File"));
    ASSERT_TRUE(fixture().waitForLine(QStringLiteral("menu-opened File"), since));

    std::optional<OutlineSnapshot> snapshot;
    const auto hasMenu = [&] {
        snapshot = outline.read();
        return snapshot && snapshot->outline.contains(QStringLiteral("] menuitem \"New\" in \"open menu\""));
    };
    const bool found = test::spinUntil(hasMenu, std::chrono::seconds(5));
    const QList<WindowInfo> onScreen = windows().onScreenWindows();
    fixture().send(QStringLiteral("close-menus"));
    ASSERT_TRUE(found) << (snapshot ? snapshot->outline.toStdString() : "no snapshot");

    // The menu's rows come after the window's and before the menu bar's, each on the menu.
    const QStringList outlineRows = rows(*snapshot);
    const auto first = std::find_if(outlineRows.begin(), outlineRows.end(),
                                    [](const QString& row) { return row.contains(QStringLiteral("\"open menu\"")); });
    ASSERT_NE(first, outlineRows.end());
    EXPECT_TRUE(first->contains(QStringLiteral("] menuitem \"New\" in \"open menu\" \u2014 visible at ("))) << first->toStdString();
    QStringList items;
    for (auto row = first; row != outlineRows.end() && row->contains(QStringLiteral("\"open menu\"")); ++row) {
        items.append(row->section(u'"', 1, 1));
        const auto point = visibleAt(*row, snapshot->window);
        ASSERT_TRUE(point) << row->toStdString();
        EXPECT_TRUE(std::any_of(onScreen.begin(), onScreen.end(), [&](const WindowInfo& w) {
            return w.layer == WindowLevel::popUpMenu && w.bounds.contains(*point);
        })) << row->toStdString();
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("New"), QString::fromUtf8("Open…"), QStringLiteral("Open Recent"),
                                  QStringLiteral("Close")}));
    EXPECT_TRUE(outlineRows.last().contains(QStringLiteral("menubaritem")));
    EXPECT_TRUE(fixture().waitForLine(QStringLiteral("menu-closed File"), since));
}

TEST_F(OutlineReadTest, TheFullNameGivesAnIdentityRectangle)
{
    const auto advance = fixture().waitForLine(QStringLiteral("advance signedIn"));
    ASSERT_TRUE(advance);
    const double nameWidth = advance->section(u' ', 3, 3).toDouble();

    const auto snapshot = reader().read();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->identity.size(), 1) << "only the signed-in line shows the name";
    const QRectF rect = snapshot->identity.front();
    // The name's own glyphs with 3 points to each side, not the whole line.
    EXPECT_NEAR(rect.width(), nameWidth + 6, 3.0);
    EXPECT_GT(rect.height(), 4.0);

    const QRectF screen = rect.translated(snapshot->window.topLeft());
    const auto hit = ax().elementAtPosition(screen.center());
    ASSERT_TRUE(hit.ok());
    EXPECT_EQ(ax().copyAttributeValue(hit.value, QStringLiteral("AXValue")).value, AXValue(QStringLiteral("Signed in as Ada Lovelace")));

    const auto nobody = reader(IdentityDetector(QStringLiteral("Grace Hopper"))).read();
    ASSERT_TRUE(nobody);
    EXPECT_TRUE(nobody->identity.isEmpty());
}

} // namespace
} // namespace kavo
