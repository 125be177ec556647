#include "Kavo/control/OutlineRules.h"

#include "Kavo/platform/AXVocabulary.h"

namespace kavo {

std::optional<QRectF> OutlineRules::rect(const AXValue& position, const AXValue& size)
{
    const auto origin = position.point();
    const auto extent = size.size();
    if (!origin || !extent)
        return std::nullopt;
    return QRectF(*origin, *extent);
}

std::optional<QString> OutlineRules::map(const QString& role, const QString& subrole, const QStringList& actions)
{
    const bool tabButton = subrole == ax::subrole::tabButton;
    if (role == ax::role::button || role == ax::role::menuButton)
        return tabButton ? QStringLiteral("tab") : QStringLiteral("button");
    if (role == ax::role::popUpButton || role == ax::role::comboBox)
        return QStringLiteral("combobox");
    if (role == ax::role::textField)
        return subrole == ax::subrole::searchField ? QStringLiteral("searchbox") : QStringLiteral("textbox");
    if (role == ax::role::textArea)
        return QStringLiteral("textbox");
    if (role == ax::role::checkBox)
        return subrole == ax::subrole::switchButton ? QStringLiteral("switch") : QStringLiteral("checkbox");
    if (role == ax::role::radioButton)
        return tabButton ? QStringLiteral("tab") : QStringLiteral("radio");
    if (role == ax::role::link)
        return QStringLiteral("link");
    if (role == ax::role::menuItem)
        return QStringLiteral("menuitem");
    if (role == ax::role::slider)
        return QStringLiteral("slider");
    if (role == ax::role::disclosureTriangle)
        return QStringLiteral("button");
    if (role == ax::role::row)
        return QStringLiteral("row");
    if (!actions.contains(QString(ax::action::press)))
        return std::nullopt;
    return role == ax::role::cell ? QStringLiteral("cell") : QStringLiteral("button");
}

QString OutlineRules::displayName(const QString& title)
{
    if (!title.startsWith(u'/') || title.contains(u'\n'))
        return title;
    const QStringList pieces = title.split(u'/', Qt::SkipEmptyParts);
    return pieces.size() >= 2 ? pieces.last() : title;
}

bool OutlineRules::isEditorHint(const QString& title)
{
    return title.startsWith(QStringLiteral("The editor is not accessible")) || title.startsWith(QStringLiteral("Editor content"));
}

} // namespace kavo
