#include "Kavo/ui/main/PillButton.h"

#include "Kavo/ui/main/FocusRing.h"
#include "Kavo/ui/main/Switch.h"

#include <QApplication>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kavo {
namespace {

TEST(PillButtonTest, ampersandIsACharacterNotAMnemonic)
{
    QWidget window;
    auto* button = new PillButton(PillKind::ink, QStringLiteral("Share R&D <b>notes</b> with my agent"), &window);
    window.show();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Share R&D <b>notes</b> with my agent"));
}

TEST(PillButtonTest, spaceAndReturnPress)
{
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        PillButton button(PillKind::glass, QStringLiteral("Record now"));
        button.show();
        button.setFocus();
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        QTest::keyClick(&button, key);
        EXPECT_EQ(clicked.count(), 1) << key;
        button.setEnabled(false);
        QTest::keyClick(&button, key);
        EXPECT_EQ(clicked.count(), 1) << key;
    }
}

TEST(PillButtonTest, smallAndRegularLookTheSame)
{
    PillButton regular(PillKind::glass, QStringLiteral("Choose another window\u2026"));
    PillButton small(PillKind::glass, QStringLiteral("Choose another window\u2026"));
    small.setAttribute(Qt::WA_MacSmallSize);
    EXPECT_EQ(regular.sizeHint(), small.sizeHint());
    EXPECT_EQ(regular.sizeHint().height(), 32 + regular.spill().top() + regular.spill().bottom());
}

TEST(SwitchTest, togglesByKeyAndIgnoresWhenDisabled)
{
    Switch toggle(QStringLiteral("Show the floating bar"));
    toggle.show();
    toggle.setFocus();
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle.isChecked());
    QTest::keyClick(&toggle, Qt::Key_Return);
    EXPECT_FALSE(toggle.isChecked());
    toggle.setEnabled(false);
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggle.accessibleName(), QStringLiteral("Show the floating bar"));
}

TEST(FocusRingTest, keyboardFocusShowsTheRingAClickDoesNot)
{
    FocusRing::watchFocus();
    QWidget window;
    auto* first = new PillButton(PillKind::glass, QStringLiteral("First"), &window);
    auto* second = new PillButton(PillKind::ink, QStringLiteral("Second"), &window);
    second->move(0, 60);
    window.show();
    QApplication::setActiveWindow(&window);
    // The window gave its first button focus on activation; move it away so that the Tab
    // focus below is a focus change whatever an earlier test left the watch at.
    second->setFocus(Qt::OtherFocusReason);
    first->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(FocusRing::shows(*first));
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_FALSE(FocusRing::shows(*second));
    EXPECT_FALSE(FocusRing::shows(*first));
    QTest::keyClick(second, Qt::Key_Tab);
    EXPECT_TRUE(FocusRing::shows(*first));
}

} // namespace
} // namespace kavo
