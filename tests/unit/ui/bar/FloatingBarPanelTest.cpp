#include "BarFixture.h"

#include "Kavo/platform/CaptureExclusion.h"
#include "Kavo/platform/UserDefaults.h"
#include "Kavo/ui/bar/AccountPopover.h"
#include "Kavo/ui/bar/BarChip.h"
#include "Kavo/ui/bar/BarPlacement.h"
#include "Kavo/ui/bar/BarPopup.h"
#include "Kavo/ui/bar/BarWindow.h"
#include "Kavo/ui/bar/FloatingBarView.h"
#include "Kavo/ui/bar/GlassBackdrop.h"

#include "support/RunTask.h"

#include <QGuiApplication>
#include <QScreen>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace kavo::test {

namespace {

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

std::uint32_t idOf(QWidget& widget)
{
    return std::uint32_t(widget.winId());
}

} // namespace

class FloatingBarPanelTest : public BarTest {};

TEST_F(FloatingBarPanelTest, TheFirstShowPlacesTheBarAndLaterShowsKeepItsPlace)
{
    EXPECT_FALSE(panel().isVisible());
    EXPECT_FALSE(panel().frameOnScreen());
    panel().show();
    const QSize size = panel().window().size();
    const QPoint first = BarPlacement::firstOrigin(available(), size);
    EXPECT_EQ(panel().window().pos(), first);
    EXPECT_EQ(panel().frameOnScreen(), QRect(first, size));

    panel().window().move(first + QPoint(30, 40));
    panel().show();
    EXPECT_EQ(panel().window().pos(), first + QPoint(30, 40)) << "a second show does not move the bar";

    panel().hide();
    EXPECT_FALSE(panel().isVisible());
    EXPECT_FALSE(panel().frameOnScreen());
    EXPECT_EQ(UserDefaults::stringValue(*UserDefaults::store(), FloatingBarPanel::positionKey),
              QStringLiteral("%1,%2").arg(first.x() + 30).arg(first.y() + 40));
    panel().show();
    EXPECT_EQ(panel().window().pos(), first + QPoint(30, 40));
}

TEST_F(FloatingBarPanelTest, ASavedPlaceIsRestoredAndKeptOnScreen)
{
    const struct {
        const char* name;
        QString saved;
        std::function<QPoint(QSize)> expected;
    } cases[] = {
        {"on screen", QStringLiteral("40,50"), [](QSize) { return QPoint(40, 50); }},
        {"off every screen", QStringLiteral("-4000,-4000"), [](QSize) { return available().topLeft(); }},
        {"past the right edge", QStringLiteral("100000,50"),
         [](QSize size) { return QPoint(available().x() + available().width() - size.width(), 50); }},
        {"not a position", QStringLiteral("left"), [](QSize size) { return BarPlacement::firstOrigin(available(), size); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::store()->setValue(FloatingBarPanel::positionKey, c.saved);
        dropPanel();
        panel().show();
        EXPECT_EQ(panel().window().pos(), c.expected(panel().window().size()));
    }
}

TEST_F(FloatingBarPanelTest, TheBarAndItsPopUpsStayOutOfCaptures)
{
    panel().show();
    const std::uint32_t bar = idOf(panel().window());
    EXPECT_TRUE(CaptureExclusion::isExcluded(bar));
    panel().setSharing(true);
    EXPECT_FALSE(CaptureExclusion::isExcluded(bar));
    panel().setSharing(false);
    EXPECT_TRUE(CaptureExclusion::isExcluded(bar));

    FloatingBarView& view = panel().view();
    QTest::mouseClick(&view.accountChip(), Qt::LeftButton);
    ASSERT_TRUE(view.accountOpen());
    const std::uint32_t popup = idOf(view.accountPopup());
    EXPECT_TRUE(CaptureExclusion::isExcluded(popup));
    // Sharing lets only the bar itself be seen.
    panel().setSharing(true);
    EXPECT_TRUE(CaptureExclusion::isExcluded(popup));
    panel().setSharing(false);

    // A field's context menu is the pop-up's child window.
    auto& account = static_cast<AccountPopover&>(view.accountPopup().content());
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), account.serverField().mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&account.serverField(), &request);
    QMenu* menu = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QMenu*>(window); found && found->isVisible())
                menu = found;
        return menu != nullptr;
    }));
    const std::uint32_t menuID = idOf(*menu);
    EXPECT_TRUE(CaptureExclusion::isExcluded(menuID));
    menu->close();
    ASSERT_TRUE(spinUntil([&] { return !CaptureExclusion::isExcluded(menuID); })) << "gone with the menu";

    // Freed ids are handed out again by the X server: they leave the registry with the bar.
    dropPanel();
    EXPECT_FALSE(CaptureExclusion::isExcluded(bar));
    EXPECT_FALSE(CaptureExclusion::isExcluded(popup));
}

TEST_F(FloatingBarPanelTest, EveryMapIsHintedAndTheGlassFollowsTheCompositor)
{
    arguments << QStringLiteral("--blur") << QStringLiteral("20") << QStringLiteral("--tint") << QStringLiteral("0")
              << QStringLiteral("--material") << QStringLiteral("sheet") << QStringLiteral("--glass-alpha")
              << QStringLiteral("0.8");
    panel().show();
    const std::uint32_t id = idOf(panel().window());
    EXPECT_EQ(hints.calls, (QStringList{QStringLiteral("before map %1").arg(id), QStringLiteral("after map %1").arg(id)}));
    GlassBackdrop& glass = panel().backdrop();
    EXPECT_EQ(glass.material(), QStringLiteral("sheet"));
    EXPECT_DOUBLE_EQ(glass.glassAlpha(), 0.8);
    EXPECT_TRUE(glass.opaque()) << "no compositor: an opaque capsule";
    EXPECT_TRUE(panel().window().capsuleMasked());
    ASSERT_TRUE(spinUntil([&] { return glass.blur() == 20.0; }));
    EXPECT_FLOAT_EQ(glass.tint(), 0.0f);
    EXPECT_EQ(hints.blurBehind, QRegion()) << "nothing to blur without a compositor";

    panel().show();
    EXPECT_EQ(hints.calls.size(), 2) << "a visible bar is not mapped again";

    panel().hide();
    hints.compositor = true;
    panel().show();
    EXPECT_EQ(hints.calls.size(), 4);
    EXPECT_FALSE(glass.opaque());
    EXPECT_FALSE(panel().window().capsuleMasked());
    ASSERT_TRUE(spinUntil([&] { return hints.blurBehind && !hints.blurBehind->isEmpty(); }));
    EXPECT_EQ(hints.blurBehind->boundingRect().size(), panel().window().size());
}

TEST_F(FloatingBarPanelTest, PopUpsOpenCentredUnderTheirChipAndStayOnScreen)
{
    const QRect screen(0, 0, 1440, 900);
    EXPECT_EQ(BarPopup::placement(QRect(600, 20, 100, 30), QSize(300, 200), screen), QPoint(500, 56));
    EXPECT_EQ(BarPopup::placement(QRect(10, 20, 100, 30), QSize(300, 200), screen), QPoint(0, 56));
    EXPECT_EQ(BarPopup::placement(QRect(1400, 20, 40, 30), QSize(320, 360), screen), QPoint(1120, 56));
    EXPECT_EQ(BarPopup::placement(QRect(600, 850, 100, 30), QSize(300, 200), screen), QPoint(500, 644))
        << "no room below: above the chip";
}

} // namespace kavo::test
