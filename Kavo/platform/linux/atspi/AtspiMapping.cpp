#include "Kavo/platform/linux/atspi/AtspiMapping.h"

#include "Kavo/platform/AXVocabulary.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavo::atspi {

namespace {

bool isTextRole(Role role)
{
    switch (role) {
    case Role::entry:
    case Role::text:
    case Role::passwordText:
    case Role::spinButton:
    case Role::documentText:
    case Role::terminal:
        return true;
    default:
        return false;
    }
}

bool editable(States states)
{
    return states.has(State::editable) && !states.has(State::readOnly);
}

bool isContainer(Role role)
{
    return role == Role::filler || role == Role::panel;
}

// A scroll bar, or the holder a toolkit puts one scroll bar in (Qt wraps each bar of a
// scroll area in a container of its own).
bool holdsScrollBar(const ChildFacts& child)
{
    return child.role == Role::scrollBar || (isContainer(child.role) && child.onlyChildRole == Role::scrollBar);
}

// Qt exposes a scroll area as a plain container (FILLER) whose children are the viewport and
// the holders of its scroll bars; without this, no Qt window would have a scroll area.
bool isToolkitScrollArea(const AtspiFacts& facts)
{
    return isContainer(facts.role) && facts.children
        && std::any_of(facts.children->begin(), facts.children->end(), holdsScrollBar);
}

bool hasEditableTextChild(const AtspiFacts& facts)
{
    if (!facts.children)
        return false;
    return std::any_of(facts.children->begin(), facts.children->end(), [](const ChildFacts& child) {
        return (child.role == Role::entry || child.role == Role::text) && editable(child.states);
    });
}

bool isEditableComboBox(const AtspiFacts& facts)
{
    return editable(facts.states) || hasEditableTextChild(facts);
}

// "xml-roles" holds the web role words of the element, blank separated.
bool hasWebRole(const AtspiFacts& facts, QStringView word)
{
    const QString roles = facts.attributes.value(QStringLiteral("xml-roles"));
    for (const QStringView token : QStringView(roles).split(u' ', Qt::SkipEmptyParts))
        if (token == word)
            return true;
    return false;
}

// A web div, list item or table cell whose text is all its own (no embedded objects in it):
// Firefox gives such text no element of its own, so it is read as the static text it is.
bool isWebTextLeaf(const AtspiFacts& facts)
{
    if (!AtspiMapping::roleNeedsText(facts.role) || facts.role == Role::comboBox || !AtspiMapping::isWeb(facts) || !facts.text)
        return false;
    if (facts.role == Role::listItem && (facts.states.has(State::selectable) || facts.parentRole == Role::listBox))
        return false;
    return !facts.text->contains(QChar(0xFFFC)) && !facts.text->trimmed().isEmpty();
}

bool isTopLevelDialog(Role role)
{
    return role == Role::dialog || role == Role::alert || role == Role::fileChooser;
}

// The role of a text element: a field, an area or, when it can neither be edited nor reached
// with the keyboard, shown text. A read-only field stays a field: it can still be focused and
// its text selected.
QString textRole(const AtspiFacts& facts)
{
    if (facts.role == Role::passwordText || facts.role == Role::spinButton)
        return QString(ax::role::textField);
    if (facts.role == Role::terminal)
        return QString(ax::role::textArea);
    if (!editable(facts.states) && !facts.states.has(State::focusable))
        return QString(ax::role::staticText);
    if (facts.role == Role::documentText || facts.states.has(State::multiLine))
        return QString(ax::role::textArea);
    return QString(ax::role::textField);
}

bool hasAction(const AtspiFacts& facts, const char* name)
{
    return facts.actions && facts.actions->contains(QLatin1String(name), Qt::CaseInsensitive);
}

// A tree view's check box cell (GTK's toggle renderer): a cell whose action toggles.
bool isToggleCell(const AtspiFacts& facts)
{
    return facts.role == Role::tableCell && hasAction(facts, "toggle");
}

bool isMenuRole(Role role)
{
    return role == Role::menu || role == Role::popupMenu;
}

enum class Verb { none, press, showMenu, increment, decrement };

Verb verb(const QString& atspiAction)
{
    QString word = atspiAction.toLower();
    word.remove(u' ');
    word.remove(u'_');
    word.remove(u'-');
    // Exact words only: a browser's helper verbs ("clickancestor") must not count as a press.
    // Chromium names a check box's or switch's one action after what it does next.
    static const QStringList press = {QStringLiteral("click"), QStringLiteral("press"), QStringLiteral("activate"),
                                      QStringLiteral("jump"), QStringLiteral("toggle"), QStringLiteral("check"),
                                      QStringLiteral("uncheck")};
    if (press.contains(word))
        return Verb::press;
    if (word == u"showmenu")
        return Verb::showMenu;
    if (word == u"increase" || word == u"increment")
        return Verb::increment;
    if (word == u"decrease" || word == u"decrement")
        return Verb::decrement;
    return Verb::none;
}

QString actionName(Verb which)
{
    switch (which) {
    case Verb::press:
        return QString(ax::action::press);
    case Verb::showMenu:
        return QString(ax::action::showMenu);
    case Verb::increment:
        return QString(ax::action::increment);
    case Verb::decrement:
        return QString(ax::action::decrement);
    case Verb::none:
        break;
    }
    return {};
}

bool isHighSurrogateAt(const QString& text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}

} // namespace

QString AtspiMapping::role(const AtspiFacts& facts)
{
    if (facts.role == Role::application)
        return QString(ax::role::application);
    // Toolkits differ in what they call a top-level window (Qt gives a plain widget window
    // FILLER), so every direct child of the application is a window.
    if (facts.topLevel)
        return QString(ax::role::window);
    if (isToolkitScrollArea(facts))
        return QString(ax::role::scrollArea);
    if (isTextRole(facts.role))
        return textRole(facts);

    if (isWebTextLeaf(facts))
        return QString(ax::role::staticText);

    switch (facts.role) {
    case Role::pushButton:
        return facts.states.has(State::hasPopup) ? QString(ax::role::menuButton) : QString(ax::role::button);
    case Role::pushButtonMenu:
        return QString(ax::role::menuButton);
    case Role::pageTab:
        return QString(ax::role::radioButton);
    case Role::checkBox:
    case Role::toggleButton:
    case Role::switchButton:
        return QString(ax::role::checkBox);
    case Role::radioButton:
        return QString(ax::role::radioButton);
    case Role::comboBox:
        return isEditableComboBox(facts) ? QString(ax::role::comboBox) : QString(ax::role::popUpButton);
    case Role::link:
        return QString(ax::role::link);
    case Role::menuItem:
    case Role::checkMenuItem:
    case Role::radioMenuItem:
    case Role::tearoffMenuItem:
        return facts.parentRole == Role::menuBar ? QString(ax::role::menuBarItem) : QString(ax::role::menuItem);
    case Role::menu:
        // MENU is a menu-bar item, a sub-menu item or the menu itself: the parent tells.
        if (facts.parentRole == Role::menuBar)
            return QString(ax::role::menuBarItem);
        if (isMenuRole(facts.parentRole))
            return QString(ax::role::menuItem);
        return QString(ax::role::menu);
    case Role::popupMenu:
        return QString(ax::role::menu);
    case Role::list:
    case Role::listBox:
        // The options of a pop-up button (Qt lists them in a LIST under the combo box).
        return facts.parentRole == Role::comboBox ? QString(ax::role::menu) : QString(ax::role::list);
    case Role::menuBar:
        return QString(ax::role::menuBar);
    case Role::slider:
    case Role::dial:
        return QString(ax::role::slider);
    case Role::tableRow:
    case Role::treeItem:
        return QString(ax::role::row);
    case Role::listItem:
        // A plain web list item is a group; only the items one can select are rows.
        if (facts.states.has(State::selectable) || facts.parentRole == Role::listBox)
            return QString(ax::role::row);
        return QString(ax::role::group);
    case Role::tableCell:
        return isToggleCell(facts) ? QString(ax::role::checkBox) : QString(ax::role::cell);
    case Role::label:
    case Role::staticText:
    case Role::caption:
    case Role::paragraph:
    case Role::heading:
    case Role::columnHeader:
    case Role::rowHeader:
    case Role::tableColumnHeader:
    case Role::tableRowHeader:
        return QString(ax::role::staticText);
    case Role::documentWeb:
    case Role::documentFrame:
        return QString(ax::role::webArea);
    case Role::pageTabList:
        return QString(ax::role::tabGroup);
    case Role::splitPane:
        return QString(ax::role::splitGroup);
    case Role::toolBar:
        return QString(ax::role::toolbar);
    case Role::scrollPane:
        return QString(ax::role::scrollArea);
    case Role::scrollBar:
        return QString(ax::role::scrollBar);
    case Role::image:
    case Role::icon:
    case Role::animation:
        return QString(ax::role::image);
    case Role::table:
    case Role::treeTable:
        return QString(ax::role::table);
    case Role::tree:
        return QString(ax::role::outline);
    case Role::progressBar:
        return QString(ax::role::progressIndicator);
    case Role::toolTip:
        return QString(ax::subrole::helpTag);
    case Role::panel:
    case Role::filler:
    case Role::grouping:
    case Role::section:
    case Role::form:
    case Role::landmark:
    case Role::article:
    case Role::blockQuote:
    case Role::layeredPane:
    case Role::rootPane:
    case Role::viewport:
    case Role::internalFrame:
    case Role::optionPane:
    case Role::canvas:
    case Role::drawingArea:
    case Role::statusBar:
    case Role::titleBar:
    case Role::header:
    case Role::footer:
    case Role::descriptionList:
    case Role::embedded:
    case Role::page:
    case Role::notification:
    case Role::infoBar:
    case Role::frame:
    case Role::window:
    case Role::dialog:
    case Role::alert:
    case Role::fileChooser:
    case Role::documentSpreadsheet:
    case Role::documentPresentation:
    case Role::documentEmail:
        return QString(ax::role::group);
    default:
        return QString(ax::role::unknown);
    }
}

QString AtspiMapping::subrole(const AtspiFacts& facts)
{
    if (facts.topLevel && facts.role != Role::application)
        return isTopLevelDialog(facts.role) ? QString(ax::subrole::dialog) : QString(ax::subrole::standardWindow);
    switch (facts.role) {
    case Role::pageTab:
        return QString(ax::subrole::tabButton);
    case Role::switchButton:
        return QString(ax::subrole::switchButton);
    case Role::toggleButton:
        // A toggle button is a switch only when it is one: GTK 3's switch toggles, its toggle and
        // menu buttons click; a web page says so in its role words.
        if (hasWebRole(facts, u"switch")
            || (hasAction(facts, "toggle") && !hasAction(facts, "click")))
            return QString(ax::subrole::switchButton);
        return {};
    case Role::checkBox:
        return hasWebRole(facts, u"switch") ? QString(ax::subrole::switchButton) : QString();
    case Role::passwordText:
        return QString(ax::subrole::secureTextField);
    case Role::entry:
    case Role::text:
        if (role(facts) == ax::role::textField && hasWebRole(facts, u"searchbox"))
            return QString(ax::subrole::searchField);
        return {};
    default:
        return {};
    }
}

bool AtspiMapping::needsChildren(Role role, int childCount)
{
    if (role == Role::comboBox)
        return childCount > 0;
    return isContainer(role) && childCount >= 2 && childCount <= 4;
}

bool AtspiMapping::roleNeedsText(Role role)
{
    switch (role) {
    case Role::section:
    case Role::listItem:
    case Role::tableCell:
    case Role::comboBox:
        return true;
    default:
        return false;
    }
}

bool AtspiMapping::valueFromText(Role role)
{
    switch (role) {
    case Role::label:
    case Role::staticText:
    case Role::caption:
    case Role::paragraph:
    case Role::heading:
        return true;
    case Role::section:
    case Role::listItem:
    case Role::tableCell:
    case Role::comboBox:
        return roleNeedsText(role);
    default:
        return isTextRole(role) && role != Role::passwordText;
    }
}

bool AtspiMapping::attributesMatter(Role role)
{
    return isTextRole(role) || roleNeedsText(role) || role == Role::checkBox || role == Role::toggleButton;
}

bool AtspiMapping::mayHaveHelp(Role role)
{
    switch (role) {
    case Role::filler:
    case Role::panel:
    case Role::layeredPane:
    case Role::rootPane:
    case Role::viewport:
    case Role::scrollBar:
    case Role::separator:
    case Role::label:
    case Role::staticText:
    case Role::section:
    case Role::paragraph:
    case Role::menuBar:
    case Role::popupMenu:
    case Role::application:
        return false;
    default:
        return true;
    }
}

bool AtspiMapping::closesChildren(const AtspiFacts& facts)
{
    // A menu whose parent is not known (GTK 3's menu-bar item reached from its open pop-up) is
    // not taken for a closed pop-up: that would withhold the places of the open menu's items.
    const bool popup = facts.role == Role::popupMenu
        || (facts.role == Role::menu && facts.parentRole != Role::menuBar && facts.parentRole != Role::invalid)
        || ((facts.role == Role::list || facts.role == Role::listBox) && facts.parentRole == Role::comboBox);
    // GTK 4 tells neither "showing" nor "enabled" of anything and takes a closed pop-up out of the
    // tree: one of its pop-ups there is open. Other toolkits tell "enabled" of every enabled element.
    const bool gtk4Open = facts.states.has(State::visible) && !facts.states.has(State::enabled)
        && facts.states.has(State::sensitive);
    return popup && !facts.states.has(State::showing) && !gtk4Open;
}

bool AtspiMapping::isOpenMenuOfItem(const AtspiFacts& item, const AtspiFacts& child, const QRect& childExtents,
                                    const QSizeF& popUp)
{
    constexpr double tolerance = 2;
    return item.states.has(State::expanded) && isMenuRole(child.role) && isShowing(childExtents)
        && std::abs(childExtents.width() - popUp.width()) <= tolerance
        && std::abs(childExtents.height() - popUp.height()) <= tolerance;
}

bool AtspiMapping::needsActions(const AtspiFacts& facts)
{
    // A cell of text is single-line; one that toggles shows no text.
    return facts.role == Role::toggleButton
        || (facts.role == Role::tableCell && !facts.states.has(State::singleLine) && (!facts.name || facts.name->isEmpty()));
}

bool AtspiMapping::isShowing(const QRect& extents)
{
    constexpr int notShown = std::numeric_limits<std::int32_t>::min();
    return extents.x() != notShown && extents.y() != notShown;
}

bool AtspiMapping::roleIgnoresActions(Role role)
{
    static constexpr Role decided[] = {Role::pushButton,    Role::checkBox,  Role::radioButton, Role::toggleButton,
                                       Role::pageTab,       Role::menuItem,  Role::checkMenuItem,
                                       Role::radioMenuItem, Role::slider,    Role::comboBox,    Role::passwordText,
                                       Role::spinButton,    Role::entry,     Role::link};
    return std::find(std::begin(decided), std::end(decided), role) != std::end(decided);
}

bool AtspiMapping::needsParentRole(Role role)
{
    switch (role) {
    case Role::menuItem:
    case Role::checkMenuItem:
    case Role::radioMenuItem:
    case Role::tearoffMenuItem:
    case Role::menu:
    case Role::list:
    case Role::listBox:
    case Role::listItem:
        return true;
    default:
        return false;
    }
}

bool AtspiMapping::valueFromRange(Role role)
{
    // A spin button's text may be missing (GTK 4): its number is its value then.
    return role == Role::slider || role == Role::dial || role == Role::scrollBar || role == Role::progressBar
        || role == Role::spinButton;
}

bool AtspiMapping::recountsEmptyText(Role role) { return isTextRole(role) && role != Role::passwordText; }

bool AtspiMapping::mayShowSelection(Role role) { return isTextRole(role) && role != Role::passwordText; }

bool AtspiMapping::isWidgetTypeName(const QString& name)
{
    static const QRegularExpression typeName(QStringLiteral("^Gtk[A-Z][A-Za-z0-9]*$"));
    return typeName.match(name).hasMatch();
}

AXValue AtspiMapping::title(const AtspiFacts& facts)
{
    if (!facts.name || facts.name->isEmpty() || isWidgetTypeName(*facts.name))
        return {};
    // Qt and GTK name a combo box after its current choice, which is its value; its label
    // comes by relation ("AXTitleUIElement"). A browser names it after its label.
    if (facts.role == Role::comboBox && !AtspiMapping::isWeb(facts))
        return {};
    return *facts.name;
}

bool AtspiMapping::mayBeTitledByChild(const AtspiFacts& facts, qsizetype childCount)
{
    return facts.role == Role::pageTab && childCount == 1;
}

AXValue AtspiMapping::tabTitle(const AtspiFacts& tab, const QRect& tabExtents, const AtspiFacts& child,
                               const QRect& childExtents)
{
    const bool within = isShowing(tabExtents) && isShowing(childExtents) && !childExtents.isEmpty()
        && tabExtents.contains(childExtents);
    if (child.role == Role::label && within) {
        const AXValue shown = value(child);
        if (const auto text = shown.string(); text && !text->isEmpty())
            return shown;
    }
    return title(tab);
}

AXValue AtspiMapping::description(const AtspiFacts& facts)
{
    if (!facts.description || facts.description->isEmpty())
        return {};
    return *facts.description;
}

AXValue AtspiMapping::value(const AtspiFacts& facts)
{
    if (facts.topLevel || facts.role == Role::application)
        return {};
    switch (facts.role) {
    case Role::checkBox:
    case Role::radioButton:
    case Role::toggleButton:
    case Role::switchButton:
    case Role::checkMenuItem:
    case Role::radioMenuItem: {
        // Qt marks a mixed check box checked as well as indeterminate.
        if (facts.states.has(State::indeterminate))
            return 2;
        const bool on = facts.states.has(State::checked)
            || (facts.role == Role::toggleButton && facts.states.has(State::pressed));
        return on ? 1 : 0;
    }
    case Role::pageTab:
        return facts.states.has(State::selected) ? 1 : 0;
    case Role::tableCell:
        if (isToggleCell(facts))
            return facts.states.has(State::checked) ? 1 : 0;
        break;
    case Role::passwordText:
        // Never the contents of a password field, whatever the toolkit would expose.
        return {};
    case Role::comboBox:
        // A browser names a combo box after its label; what it shows is its text (typed into
        // an editable one). Qt and GTK 3 name it after its current choice.
        if (isWeb(facts)) {
            if (facts.text && !withoutObjectMarks(*facts.text).isEmpty())
                return withoutObjectMarks(*facts.text);
            return {};
        }
        if (showsChoiceInside(facts))
            return {};
        if (facts.name)
            return *facts.name;
        return {};
    case Role::scrollBar:
        if (facts.value)
            return scrollPosition(*facts.value);
        return {};
    case Role::slider:
    case Role::dial:
    case Role::progressBar:
        if (facts.value)
            return facts.value->current;
        return {};
    case Role::paragraph:
    case Role::heading:
        if (facts.text && dropsObjectMarks(facts.role))
            return withoutObjectMarks(*facts.text);
        if (facts.name)
            return *facts.name;
        return {};
    default:
        break;
    }
    if (facts.role == Role::spinButton && (!facts.text || facts.text->isEmpty()) && facts.value)
        return QString::number(facts.value->current);
    if (isTextRole(facts.role))
        return facts.text ? AXValue(*facts.text) : AXValue();
    if (isWebTextLeaf(facts))
        return *facts.text;
    if (role(facts) == ax::role::staticText) {
        // GTK 4.8's labels answer an empty text: their name is what they show then.
        if (facts.text && (!facts.text->isEmpty() || !facts.name))
            return *facts.text;
        if (facts.name)
            return *facts.name;
    }
    return {};
}

bool AtspiMapping::showsChoiceInside(const AtspiFacts& facts)
{
    // Qt lists the options beneath the box, GTK 3 in a menu there, both even while it is closed.
    const auto isOptionList = [](const ChildFacts& child) {
        return child.role == Role::list || child.role == Role::listBox || isMenuRole(child.role);
    };
    return facts.role == Role::comboBox && !isWeb(facts) && facts.children && !facts.children->isEmpty()
        && std::none_of(facts.children->begin(), facts.children->end(), isOptionList);
}

AXValue AtspiMapping::choiceShown(const QList<std::pair<AtspiFacts, QRect>>& beneath)
{
    for (const auto& [facts, extents] : beneath)
        if (isTextRole(facts.role) && facts.role != Role::passwordText && editable(facts.states) && facts.text)
            return *facts.text;
    for (const auto& [facts, extents] : beneath) {
        if (facts.role != Role::label || extents.isEmpty() || !isShowing(extents))
            continue;
        const AXValue shown = value(facts);
        if (!shown.isAbsent())
            return shown;
    }
    return {};
}

bool AtspiMapping::isWeb(const AtspiFacts& facts) { return facts.attributes.contains(QStringLiteral("tag")); }

bool AtspiMapping::showsChosenOption(const AtspiFacts& facts)
{
    return facts.role == Role::comboBox && isWeb(facts) && value(facts).isAbsent();
}

AXValue AtspiMapping::placeholder(const AtspiFacts& facts)
{
    for (const char* key : {"placeholder-text", "placeholder"}) {
        const QString text = facts.attributes.value(QLatin1String(key));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

bool AtspiMapping::enabled(States states)
{
    return states.has(State::enabled) || states.has(State::sensitive);
}

AXValue AtspiMapping::expanded(States states)
{
    if (states.has(State::expanded))
        return true;
    if (states.has(State::expandable) || states.has(State::collapsed))
        return false;
    return {};
}

double AtspiMapping::scrollPosition(const ValueRange& range)
{
    const double span = range.maximum - range.minimum;
    if (span <= 0)
        return 0;
    return std::clamp((range.current - range.minimum) / span, 0.0, 1.0);
}

double AtspiMapping::scrollValue(const ValueRange& range, double position)
{
    return range.minimum + std::clamp(position, 0.0, 1.0) * (range.maximum - range.minimum);
}

bool AtspiMapping::isVerticalScrollBar(States states, const QRect& extents)
{
    if (states.has(State::vertical))
        return true;
    if (states.has(State::horizontal))
        return false;
    return extents.height() > extents.width();
}

bool AtspiMapping::keepsRangeInChild(Role role, bool hasValueInterface)
{
    return role == Role::scrollBar && !hasValueInterface;
}

ValueRange AtspiMapping::rangeFromChild(const ValueRange& child, const QRect& barExtents, bool vertical)
{
    if (barExtents.isEmpty())
        return {child.minimum, child.minimum, child.minimum};
    const double farthest = std::max(child.minimum, child.maximum - (vertical ? barExtents.height() : barExtents.width()));
    return {std::clamp(child.current, child.minimum, farthest), child.minimum, farthest};
}

QStringList AtspiMapping::actions(const QStringList& atspiActions)
{
    QStringList names;
    bool showsMenu = false;
    for (const QString& action : atspiActions) {
        const Verb which = verb(action);
        if (which == Verb::none)
            continue;
        showsMenu = showsMenu || which == Verb::showMenu;
        const QString name = actionName(which);
        if (!names.contains(name))
            names.append(name);
    }
    // Menu-bar items and sub-menu items only "show" their menu; pressing them does that.
    if (showsMenu && !names.contains(QString(ax::action::press)))
        names.prepend(QString(ax::action::press));
    return names;
}

bool AtspiMapping::isUnnamedAction(const QString& listed)
{
    return std::none_of(listed.begin(), listed.end(), [](QChar c) { return c.isLetter(); });
}

std::optional<int> AtspiMapping::actionIndex(const QStringList& atspiActions, const QString& axAction)
{
    std::optional<int> showMenu;
    for (int i = 0; i < atspiActions.size(); ++i) {
        const Verb which = verb(atspiActions[i]);
        if (which != Verb::none && actionName(which) == axAction)
            return i;
        if (which == Verb::showMenu && !showMenu)
            showMenu = i;
    }
    if (axAction == ax::action::press)
        return showMenu;
    return std::nullopt;
}

bool AtspiMapping::unitsDiffer(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isHighSurrogate(); });
}

bool AtspiMapping::countsUtf16Units(const QString& text, qint64 characterCount)
{
    return !unitsDiffer(text) || characterCount == text.size();
}

qint64 AtspiMapping::codePointOffset(const QString& text, qint64 utf16Offset)
{
    // Outside the text the offset passes through, for the application to refuse.
    if (utf16Offset <= 0)
        return utf16Offset;
    qint64 points = 0;
    qsizetype i = 0;
    while (i < utf16Offset && i < text.size()) {
        i += isHighSurrogateAt(text, i) ? 2 : 1;
        ++points;
    }
    return points + (utf16Offset > i ? utf16Offset - i : 0);
}

qint64 AtspiMapping::utf16Offset(const QString& text, qint64 codePointOffset)
{
    if (codePointOffset <= 0)
        return codePointOffset;
    qsizetype i = 0;
    qint64 points = 0;
    while (points < codePointOffset && i < text.size()) {
        i += isHighSurrogateAt(text, i) ? 2 : 1;
        ++points;
    }
    return i + (codePointOffset - points);
}

bool AtspiMapping::dropsObjectMarks(Role role) { return role == Role::paragraph || role == Role::heading; }

qint64 AtspiMapping::offsetWithObjectMarks(const QString& text, qint64 plainOffset)
{
    qint64 plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QChar(0xFFFC))
            continue;
        if (plain == plainOffset)
            return i;
        ++plain;
    }
    return text.size() + (plainOffset - plain);
}

QString AtspiMapping::withoutObjectMarks(const QString& text)
{
    QString plain = text;
    plain.remove(QChar(0xFFFC));
    return plain;
}

} // namespace kavo::atspi
