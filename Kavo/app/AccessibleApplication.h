#pragma once

#include <QAccessibleApplication>
#include <QObjectList>

namespace kavo {

// The application on the accessibility bus, with its open menus of its own. Qt leaves pop-up
// windows out of the application's children, so a menu that belongs to no window (the tray's)
// could not be reached by a screen reader or read through Kavo's outline. The menus of a
// window's menu bar are left out here: they are reached through the bar.
class AccessibleApplication : public QAccessibleApplication {
public:
    // Answers for the application object from now on; call before anything asks the bus.
    static void install();

    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* child(int index) const override;

private:
    static QObjectList openMenus();
};

} // namespace kavo
