// The outline of each toolkit's fixture window, read through the AT-SPI service on the test
// desktop and checked against the one fixture description.
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/WindowLevel.h"
#include "Kavo/platform/linux/atspi/AtspiBus.h"
#include "Kavo/platform/linux/atspi/AtspiInterfaces.h"
#include "Kavo/platform/linux/atspi/AtspiReply.h"
#include "desktop/FixtureDesktop.h"
#include "support/FixtureDescription.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

namespace kavo {
namespace {

using test::FixtureApp;
using test::Toolkit;

const QString fullName = QStringLiteral("Ada Lovelace");

using test::referenceOf;
using test::visibleAt;

// The point a row names, in window points.
std::optional<QPointF> visibleAt(const QString& row) { return test::visibleAt(row, QRectF()); }

class OutlineToolkitTest : public testing::TestWithParam<Toolkit> {
protected:
    static void TearDownTestSuite() { s_desktops.clear(); }

    // The toolkit's fixture, started once for the suite.
    static test::FixtureDesktop& desktop()
    {
        auto& desktop = s_desktops[GetParam()];
        if (!desktop) {
            FixtureApp::Options options;
            options.fullName = fullName;
            options.toolkit = GetParam();
            desktop = std::make_unique<test::FixtureDesktop>(options);
            if (!desktop->start())
                ADD_FAILURE() << "the " << test::toolkitName(GetParam()) << " fixture did not come up";
        }
        return *desktop;
    }
    static FixtureApp& fixture() { return desktop().fixture(); }

    AccessibilityOutline reader()
    {
        return AccessibilityOutline(desktop().accessibility(), desktop().windows(), qint32(fixture().pid()),
                                    fixture().window(), IdentityDetector(fullName));
    }

    static QStringList rows(const OutlineSnapshot& snapshot) { return snapshot.outline.split(u'\n').mid(1); }
    static QJsonArray regions(const OutlineSnapshot& snapshot)
    {
        const QString first = snapshot.outline.section(u'\n', 0, 0);
        return QJsonDocument::fromJson(first.mid(first.indexOf(u'{')).toUtf8()).object().value(u"regions").toArray();
    }

    inline static std::map<Toolkit, std::unique_ptr<test::FixtureDesktop>> s_desktops;
};

TEST_P(OutlineToolkitTest, EveryControlHasItsRowWithRoleLabelValueStatesAndPlace)
{
    const auto snapshot = reader().read();
    ASSERT_TRUE(snapshot);
    const QStringList outline = rows(*snapshot);
    const test::FixtureDescription& description = test::fixtureDescription();
    for (const test::ExpectedRow& expected : description.rows) {
        const auto pieces = expected.piecesFor(GetParam());
        if (!pieces)
            continue;
        SCOPED_TRACE(expected.control);
        EXPECT_TRUE(std::any_of(outline.begin(), outline.end(), [&](const QString& row) { return test::rowHolds(row, *pieces); }))
            << pieces->join(u' ').toStdString() << "\n" << snapshot->outline.toStdString();
    }
    for (const QString& hidden : description.absent)
        EXPECT_FALSE(snapshot->outline.contains(hidden)) << hidden.toStdString() << "\n" << snapshot->outline.toStdString();

    const QStringList text = snapshot->text.split(u'\n');
    QStringList lines = description.textLines;
    const auto& without = description.staticTextWithout;
    if (std::find(without.begin(), without.end(), GetParam()) == without.end())
        lines += description.staticText;
    for (const QString& line : lines)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << snapshot->text.toStdString();
}

TEST_P(OutlineToolkitTest, PlacesAreInTheWindowListsClientArea)
{
    const auto snapshot = reader().read();
    ASSERT_TRUE(snapshot);
    const auto listed = desktop().windows().window(fixture().window());
    ASSERT_TRUE(listed);
    EXPECT_EQ(snapshot->window, listed->bounds);

    int visible = 0;
    for (const QString& row : rows(*snapshot)) {
        const auto screen = visibleAt(row, snapshot->window);
        if (!screen)
            continue;
        ++visible;
        const OutlineTarget& target = snapshot->targets.at(referenceOf(row));
        EXPECT_TRUE(target.frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(*screen)) << row.toStdString();
        EXPECT_TRUE(listed->bounds.contains(*screen)) << row.toStdString();
    }
    EXPECT_GE(visible, 20);
}

TEST_P(OutlineToolkitTest, ScrollRegionsOfTheTextViewTheListAndTheGallery)
{
    const auto snapshot = reader().read();
    ASSERT_TRUE(snapshot);
    const QStringList outline = rows(*snapshot);
    const QJsonArray found = regions(*snapshot);
    for (const test::ExpectedRegion& expected : test::fixtureDescription().regions) {
        if (std::find(expected.without.begin(), expected.without.end(), GetParam()) != expected.without.end())
            continue;
        SCOPED_TRACE(expected.control);
        const auto beyond = [](const QJsonObject& region, const char* direction) {
            return region[u"remainingPixels"][QLatin1String(direction)].toInt() > 0;
        };
        std::optional<QJsonObject> region;
        if (expected.anchor.isEmpty()) {
            for (const QJsonValue& value : found)
                if (beyond(value.toObject(), "down") == expected.down && beyond(value.toObject(), "right") == expected.right)
                    region = value.toObject();
            ASSERT_TRUE(region) << snapshot->outline.section(u'\n', 0, 0).toStdString();
            continue;
        }
        const auto anchor = std::find_if(outline.begin(), outline.end(), [&](const QString& row) { return test::rowHolds(row, expected.anchor); });
        ASSERT_NE(anchor, outline.end()) << expected.anchor.join(u' ').toStdString();
        const QRectF frame = snapshot->targets.at(referenceOf(*anchor)).frame.translated(-snapshot->window.topLeft());
        // The region whose wheel point is nearest the anchor's frame.
        double nearest = 160;
        for (const QJsonValue& value : found) {
            const QJsonObject candidate = value.toObject();
            const QPointF wheel(candidate[u"wheelAt"][u"x"].toDouble(), candidate[u"wheelAt"][u"y"].toDouble());
            const QPointF clamped(std::clamp(wheel.x(), frame.left(), frame.right()), std::clamp(wheel.y(), frame.top(), frame.bottom()));
            const double distance = QLineF(wheel, clamped).length();
            if (distance < nearest) {
                nearest = distance;
                region = candidate;
            }
        }
        ASSERT_TRUE(region) << snapshot->outline.section(u'\n', 0, 0).toStdString();
        const QJsonObject remaining = (*region)[u"remainingPixels"].toObject();
        EXPECT_EQ(remaining[u"down"].toInt() > 0, expected.down) << QJsonDocument(*region).toJson().toStdString();
        EXPECT_EQ(remaining[u"right"].toInt() > 0, expected.right) << QJsonDocument(*region).toJson().toStdString();
        EXPECT_EQ(remaining[u"up"].toInt(), 0);
        EXPECT_EQ(remaining[u"left"].toInt(), 0);
    }
}

TEST_P(OutlineToolkitTest, AMenuOpenedFromTheMenuBarIsReadUnderOpenMenu)
{
    AccessibilityOutline outline = reader();
    const int since = fixture().mark();
    fixture().send(QStringLiteral("open-menu File"));
    ASSERT_TRUE(fixture().waitForLine(QStringLiteral("menu-opened File"), since));

    std::optional<OutlineSnapshot> snapshot;
    const bool found = test::spinUntil(
        [&] {
            snapshot = outline.read();
            if (!snapshot)
                return false;
            // GTK 4 focuses the first item of a menu it opens.
            const QStringList read = rows(*snapshot);
            return std::any_of(read.begin(), read.end(), [](const QString& row) {
                return test::rowHolds(row, {QStringLiteral("] menuitem \"New\""), QStringLiteral(" in \"open menu\"")});
            });
        },
        std::chrono::seconds(5));
    const QList<WindowInfo> onScreen = desktop().windows().onScreenWindows();
    fixture().send(QStringLiteral("close-menus"));
    ASSERT_TRUE(found) << (snapshot ? snapshot->outline.toStdString() : "no snapshot");

    QStringList items;
    for (const QString& row : rows(*snapshot)) {
        if (!row.contains(QStringLiteral("in \"open menu\"")))
            continue;
        items.append(row.section(u'"', 1, 1));
        const auto point = visibleAt(row);
        ASSERT_TRUE(point) << row.toStdString();
        const QPointF screen = *point + snapshot->window.topLeft();
        EXPECT_TRUE(std::any_of(onScreen.begin(), onScreen.end(), [&](const WindowInfo& w) {
            return w.layer == WindowLevel::popUpMenu && w.bounds.contains(screen);
        })) << row.toStdString();
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("New"), QString::fromUtf8("Open…"), QStringLiteral("Open Recent"),
                                  QStringLiteral("Close")}));
    EXPECT_TRUE(fixture().waitForLine(QStringLiteral("menu-closed File"), since));
}

TEST_P(OutlineToolkitTest, AReadAsksActionsOnlyOfObjectsThatHaveThem)
{
    // The first read learns what each object offers. The next asks no object for the actions of
    // an Action interface it lacks: GTK answers each such call with a warning on its output.
    AccessibilityOutline outline = reader();
    ASSERT_TRUE(outline.read());
    desktop().accessibility().keepSentCalls();
    ASSERT_TRUE(outline.read());
    const std::vector<atspi::AtspiBus::SentCall> sent = desktop().accessibility().takeSentCalls();

    std::vector<atspi::BusCall> interfaceCalls;
    std::vector<QByteArray> asked;
    for (const auto& call : sent) {
        if (std::strcmp(call.interface, atspi::interface::action) != 0 || std::strcmp(call.method, "GetActions") != 0)
            continue;
        interfaceCalls.push_back({call.destination, call.path, atspi::interface::accessible, "GetInterfaces", nullptr});
        asked.push_back(call.path);
    }
    atspi::AtspiBus bus(std::chrono::seconds(5));
    std::vector<atspi::BusReply> replies;
    bus.run([&] { replies = bus.callAll(std::move(interfaceCalls)); });
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const auto interfaces = atspi::reply::interfaces(replies[i]);
        ASSERT_TRUE(interfaces) << asked[i].toStdString();
        EXPECT_TRUE(*interfaces & atspi::actionInterface) << asked[i].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OutlineToolkitTest, testing::Values(Toolkit::qt, Toolkit::gtk3, Toolkit::gtk4),
                         [](const testing::TestParamInfo<Toolkit>& info) { return std::string(test::toolkitName(info.param)); });

} // namespace
} // namespace kavo
