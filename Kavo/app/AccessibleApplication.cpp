#include "Kavo/app/AccessibleApplication.h"

#include <QApplication>
#include <QMenu>

namespace kavo {

namespace {

QAccessibleInterface* answerForApplication(const QString&, QObject* object)
{
    if (object && object == QCoreApplication::instance())
        return new AccessibleApplication;
    return nullptr;
}

} // namespace

void AccessibleApplication::install()
{
    QAccessible::installFactory(&answerForApplication);
}

QObjectList AccessibleApplication::openMenus()
{
    QObjectList menus;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu && menu->isVisible() && !menu->parentWidget())
            menus.append(menu);
    }
    return menus;
}

int AccessibleApplication::childCount() const
{
    return QAccessibleApplication::childCount() + int(openMenus().size());
}

int AccessibleApplication::indexOfChild(const QAccessibleInterface* child) const
{
    const int index = QAccessibleApplication::indexOfChild(child);
    if (index >= 0 || !child)
        return index;
    const int menu = int(openMenus().indexOf(child->object()));
    return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
}

QAccessibleInterface* AccessibleApplication::child(int index) const
{
    const int windows = QAccessibleApplication::childCount();
    if (index < windows)
        return QAccessibleApplication::child(index);
    const QObjectList menus = openMenus();
    return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index - windows)) : nullptr;
}

} // namespace kavo
