#include "support/FixtureDescription.h"

#include <QRegularExpression>

#include <algorithm>

namespace kavo::test {

namespace {

using T = Toolkit;

QStringList none() { return {}; }

} // namespace

std::optional<QStringList> ExpectedRow::piecesFor(Toolkit toolkit) const
{
    const auto own = std::find_if(differs.begin(), differs.end(), [&](const ToolkitRow& row) { return row.toolkit == toolkit; });
    if (own == differs.end())
        return pieces;
    if (own->pieces.isEmpty())
        return std::nullopt;
    return own->pieces;
}

bool rowHolds(const QString& row, const QStringList& pieces)
{
    qsizetype at = 0;
    for (const QString& piece : pieces) {
        at = row.indexOf(piece, at);
        if (at < 0)
            return false;
        at += piece.size();
    }
    return true;
}

std::optional<QPointF> visibleAt(const QString& row, const QRectF& window)
{
    static const QRegularExpression pattern(QStringLiteral("visible at \\((-?\\d+),(-?\\d+)\\) window points$"));
    const auto match = pattern.match(row);
    if (!match.hasMatch())
        return std::nullopt;
    return QPointF(window.x() + match.captured(1).toDouble(), window.y() + match.captured(2).toDouble());
}

QString referenceOf(const QString& row) { return row.section(u'[', 1, 1).section(u']', 0, 0); }

const FixtureDescription& fixtureDescription()
{
    // Where a toolkit's row differs, the toolkit reports the control so itself (GTK 4.8 gives its tree
    // view no cells; GTK 3 makes a link button a button).
    static const FixtureDescription description{
        .rows =
            {
                {"the name field", {"] textbox \"Name\"", " in \"Account\"", " \u2014 visible at ("}},
                {"the search field", {"] textbox \"Search\" in \"Account\""}},
                {"the password field", {"] textbox \"Password\" secure in \"Account\""}},
                {"the read-only order field", {"] textbox \"Order\" value=\"A-1024\" in \"Account\""}},
                {"the notes", {"] textbox \"Notes\"", " value=\"First line\\nSecond line\\n", " in \"Account\""}},
                {"the check box", {"] checkbox \"Remember me\" unchecked in \"Account\""}},
                // A mixed check box prints "unchecked".
                {"the mixed check box", {"] checkbox \"Select all\" unchecked in \"Account\""}},
                // Qt Widgets has no switch: its fixture has a button that stays pressed.
                // GTK 4.8 makes its switch a check box (later GTK 4 sends the switch role).
                {"the switch",
                 {"] switch \"Wi-Fi\" unchecked in \"Account\""},
                 {{T::qt, {"] checkbox \"Wi-Fi\" unchecked in \"Account\""}},
                  {T::gtk4, {"] checkbox \"Wi-Fi\" unchecked in \"Account\""}}}},
                {"the toggle button",
                 {"] checkbox \"Bold\" unchecked in \"Account\""},
                 {{T::qt, none()}, {T::gtk4, {"] button \"Bold\" in \"Account\""}}}},
                {"the spin button", {"] textbox \"Quantity\" value=\"2\" in \"Account\""}, {{T::qt, none()}}},
                {"a radio button", {"] radio \"Standard\" checked in \"Delivery\""},
                 {{T::gtk4, {"] checkbox \"Standard\" checked in \"Delivery\""}}}},
                {"another radio button", {"] radio \"Express\" unchecked in \"Delivery\""},
                 {{T::gtk4, {"] checkbox \"Express\" unchecked in \"Delivery\""}}}},
                // GTK 4 keeps a drop-down's options out of the tree while it is closed.
                {"the pop-up button",
                 {"] combobox \"Size\"", " value=\"Medium\" options=[\"Small\",\"Medium\",\"Large\"] in \"Account\""},
                 {{T::gtk4, {"] combobox \"Size\"", " value=\"Medium\" in \"Account\""}}}},
                {"the editable combo box", {"] combobox \"City\"", " value=\"Berlin\" in \"Account\""}},
                {"the slider", {"] slider \"Volume\" value=\"30\" in \"Account\""}},
                {"a button", {"] button \"Save\" in \"Account\""}},
                {"the disabled button", {"] button \"Delete\" disabled in \"Account\""}},
                {"a link", {"] link \"Help center\" in \"Account\""}, {{T::gtk3, {"] button \"Help center\" in \"Account\""}}}},
                {"a tab", {"] tab \"General\""}},
                {"the last tab", {"] tab \"About\""}},
                {"a list row in view", {"] row \"Apple\" \u2014 visible at ("}},
                // Scrolled out of the list's sight: Qt and GTK 4 report it below the list, GTK 3
                // does not draw it and says so.
                {"a list row out of view", {"] row \"Nectarine\" \u2014 offscreen-below (scroll to reveal)"},
                 {{T::gtk3, none()}}},
                {"a table cell", {"] cell \"Invoice 42\""}, {{T::gtk3, none()}, {T::gtk4, none()}}},
                // GTK 4.8's tree view puts only its two column headers on the bus (buttons holding
                // the labels "Task" and "Done"): no rows, cells or toggle cells.
                {"a tree cell", {"] cell \"Buy milk\""}, {{T::qt, none()}, {T::gtk4, none()}}},
                {"a checked toggle cell", {"] checkbox checked \u2014 visible at ("}, {{T::qt, none()}, {T::gtk4, none()}}},
                // Far down and right in the gallery's content (GTK 3 does not draw it).
                {"the far button", {"] button \"Far button\"", " \u2014 offscreen-below-right (scroll to reveal)"},
                 {{T::gtk3, none()}}},
                {"a menu-bar item", {"] menubaritem \"File\" in \"menu bar\" \u2014 visible at ("}},
                {"the last menu-bar item", {"] menubaritem \"View\" in \"menu bar\""}},
            },
        .regions =
            {
                // The only region with content to the right.
                {"the gallery", {}, true, true},
                // Qt's list scrolls itself and tells its rows' places instead.
                {"the list", {"] row \"Apple\""}, true, false, {T::qt}},
                {"the notes", {"] textbox \"Notes\""}, true, false},
            },
        .textLines = {"Save", "Help center"},
        .staticText = {"Welcome to the fixture", "Signed in as Ada Lovelace", "Top left corner"},
        .staticTextWithout = {},
        .absent = {"Hidden button", "\"New\"", "\"Open Recent\""},
    };
    return description;
}

} // namespace kavo::test
