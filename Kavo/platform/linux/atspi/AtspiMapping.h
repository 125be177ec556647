#pragma once

#include "Kavo/platform/AXValue.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kavo::atspi {

// The AT-SPI roles the mapping tells apart, with their numbers on the bus (the protocol's,
// the same as libatspi's ATSPI_ROLE_*; AtspiProtocolCheck.cpp checks every one against the library).
enum class Role : std::uint32_t {
    invalid = 0,
    alert = 2,
    animation = 3,
    canvas = 6,
    checkBox = 7,
    checkMenuItem = 8,
    columnHeader = 10,
    comboBox = 11,
    dial = 15,
    dialog = 16,
    drawingArea = 18,
    fileChooser = 19,
    filler = 20,
    frame = 23,
    icon = 26,
    image = 27,
    internalFrame = 28,
    label = 29,
    layeredPane = 30,
    list = 31,
    listItem = 32,
    menu = 33,
    menuBar = 34,
    menuItem = 35,
    optionPane = 36,
    pageTab = 37,
    pageTabList = 38,
    panel = 39,
    passwordText = 40,
    popupMenu = 41,
    progressBar = 42,
    pushButton = 43,
    radioButton = 44,
    radioMenuItem = 45,
    rootPane = 46,
    rowHeader = 47,
    scrollBar = 48,
    scrollPane = 49,
    separator = 50,
    slider = 51,
    spinButton = 52,
    splitPane = 53,
    statusBar = 54,
    table = 55,
    tableCell = 56,
    tableColumnHeader = 57,
    tableRowHeader = 58,
    tearoffMenuItem = 59,
    terminal = 60,
    text = 61,
    toggleButton = 62,
    toolBar = 63,
    toolTip = 64,
    tree = 65,
    treeTable = 66,
    unknown = 67,
    viewport = 68,
    window = 69,
    header = 71,
    footer = 72,
    paragraph = 73,
    application = 75,
    embedded = 78,
    entry = 79,
    caption = 81,
    documentFrame = 82,
    heading = 83,
    page = 84,
    section = 85,
    form = 87,
    link = 88,
    tableRow = 90,
    treeItem = 91,
    documentSpreadsheet = 92,
    documentPresentation = 93,
    documentText = 94,
    documentWeb = 95,
    documentEmail = 96,
    listBox = 98,
    grouping = 99,
    notification = 101,
    infoBar = 102,
    titleBar = 104,
    blockQuote = 105,
    article = 109,
    landmark = 110,
    staticText = 116,
    descriptionList = 121,
    pushButtonMenu = 129,
    // Newer than the libatspi headers here (GTK 4 sends it).
    switchButton = 130,
};

// AT-SPI state bits (ATSPI_STATE_*), as positions in the 64-bit state set.
enum class State : unsigned {
    active = 1,
    checked = 4,
    collapsed = 5,
    defunct = 6,
    editable = 7,
    enabled = 8,
    expandable = 9,
    expanded = 10,
    focusable = 11,
    focused = 12,
    horizontal = 14,
    multiLine = 17,
    pressed = 20,
    resizable = 21,
    selectable = 22,
    selected = 23,
    sensitive = 24,
    showing = 25,
    singleLine = 26,
    transient = 28,
    vertical = 29,
    visible = 30,
    indeterminate = 32,
    supportsAutocompletion = 37,
    hasPopup = 42,
    readOnly = 43,
};

// AT-SPI relation types (ATSPI_RELATION_*) the mapping follows.
enum class Relation : std::uint32_t {
    labelledBy = 2,
    describedBy = 18,
};

// The AT-SPI coordinate type for screen coordinates, the only one used.
constexpr std::uint32_t screenCoordinates = 0;

// The state set of an element: one bit per State.
class States {
public:
    States() = default;
    explicit States(std::uint64_t bits) : m_bits(bits) {}
    States(std::initializer_list<State> states)
    {
        for (State state : states)
            m_bits |= std::uint64_t(1) << unsigned(state);
    }

    bool has(State state) const { return (m_bits >> unsigned(state)) & 1; }
    std::uint64_t bits() const { return m_bits; }

private:
    std::uint64_t m_bits = 0;
};

// What the bus said about one child, for the decisions that depend on an element's children
// (an editable combo box, a toolkit's scroll area).
struct ChildFacts {
    Role role = Role::invalid;
    States states;
    // The role of the child's only child, when it has exactly one (a scroll bar in its holder).
    Role onlyChildRole = Role::invalid;
};

// The position of a Value interface: current, minimum and maximum.
struct ValueRange {
    double current = 0;
    double minimum = 0;
    double maximum = 0;
};

// Everything the bus told about one element that the mapping needs. Unread facts stay empty
// (nullopt); the mapping then leaves the attributes that depend on them absent.
struct AtspiFacts {
    Role role = Role::invalid;
    // Role of the element's parent, invalid when unknown or none.
    Role parentRole = Role::invalid;
    // The element is a direct child of its application: one of its windows.
    bool topLevel = false;
    States states;
    std::optional<QString> name;
    std::optional<QString> description;
    QHash<QString, QString> attributes; // object attributes ("placeholder-text", "xml-roles")
    std::optional<QString> text;        // Text contents
    std::optional<ValueRange> value;    // Value interface
    std::optional<QList<ChildFacts>> children;
    // The AT-SPI action names, where the role decision needs them (a toggle button's).
    std::optional<QStringList> actions;
};

// The translation of AT-SPI into the accessibility vocabulary the desktop control speaks:
// roles and subroles, attribute values and action names. Pure rules over what the bus
// answered, so that every row is tested without a bus.
class AtspiMapping {
public:
    // The normalised "AXRole" and "AXSubrole" (empty: none).
    static QString role(const AtspiFacts& facts);
    static QString subrole(const AtspiFacts& facts);

    // Whether the role decision needs the roles of the element's children (combo boxes and
    // the generic containers a toolkit builds scroll areas from).
    static bool needsChildren(Role role, int childCount);
    // Whether "AXValue" comes from the Text or the Value interface of an element of this role.
    static bool valueFromText(Role role);
    // Whether the role decision needs the element's text as well (a web div, list item or
    // cell holding only text is a static text; a web combo box shows its text).
    static bool roleNeedsText(Role role);
    static bool valueFromRange(Role role);
    // GTK 4.8 takes the end offset -1 ("to the end") for 0 and answers every text field with an
    // empty text: an empty text of an element of this role is asked again up to its character
    // count. (Labels need not be: their name is their text.)
    static bool recountsEmptyText(Role role);
    // A text element whose selection a caller may ask for next; never a password field.
    static bool mayShowSelection(Role role);
    // Whether object attributes can change anything for this role (web role words of text
    // fields and switches, placeholders); elsewhere they are not asked for.
    static bool attributesMatter(Role role);
    // Whether an element of this role can have a help text worth a relation lookup.
    static bool mayHaveHelp(Role role);
    // Whether an element of this role is what its role says, whatever actions it offers (a push
    // button, a check box, an entry, ...): its action names tell a reader nothing more about it.
    static bool roleIgnoresActions(Role role);
    // Whether the role decision needs the element's action names: only a toggle button that
    // toggles rather than clicks is a switch; a tree view's cell that toggles is a check box.
    static bool needsActions(const AtspiFacts& facts);
    // A position no toolkit draws at: GTK reports (-2147483648, -2147483648) for what it does not
    // show. Such extents are no place on screen.
    static bool isShowing(const QRect& extents);
    // Whether a child of an expanded menu-bar item is the menu open in a pop-up of this size: GTK 4
    // gives the menu the pop-up's size (at its item's place).
    static bool isOpenMenuOfItem(const AtspiFacts& item, const AtspiFacts& child, const QRect& childExtents,
                                 const QSizeF& popUp);
    // Whether the role decision depends on the parent's role (menus, lists and their items).
    static bool needsParentRole(Role role);
    // A pop-up that is not on screen (a closed menu, the option list of a combo box): its
    // toolkit still lists the children, at made-up places, so their frames mean nothing.
    static bool closesChildren(const AtspiFacts& facts);

    // "AXTitle": the name, absent when empty; absent too for a combo box that is merely named
    // after its current choice (toolkits name them so and label them by relation).
    static AXValue title(const AtspiFacts& facts);
    // GTK 4.8 names what it has no name for after its widget type ("GtkFixed", "GtkButton"): a name
    // no user reads, so no title.
    static bool isWidgetTypeName(const QString& name);
    // Whether a tab's title may be the label it holds (tabTitle): a tab with one child.
    static bool mayBeTitledByChild(const AtspiFacts& facts, qsizetype childCount);
    // The title of such a tab: GTK 4.8 names every tab "Tab" and shows its title in a label within
    // it; GTK 3's child of a tab is its page, which lies elsewhere.
    static AXValue tabTitle(const AtspiFacts& tab, const QRect& tabExtents, const AtspiFacts& child,
                            const QRect& childExtents);
    static AXValue description(const AtspiFacts& facts);
    static AXValue value(const AtspiFacts& facts);
    // Whether "AXValue" is the name of the option chosen in the element's list, which takes
    // requests of its own: a web drop-down without text.
    static bool showsChosenOption(const AtspiFacts& facts);
    // Whether "AXValue" is what the element shows a few levels beneath it (choiceShown): a combo
    // box of a toolkit that names it after its label and keeps its options out of the tree while
    // it is closed (GTK 4), so that neither its name nor its children tell the choice.
    static bool showsChoiceInside(const AtspiFacts& facts);
    // What such a combo box shows, from the elements beneath it in the order met, each with its
    // extents: the text of an editable field (what was typed), else the first label that takes
    // room (GTK 4 keeps one for "no choice" beside it, of no size).
    static AXValue choiceShown(const QList<std::pair<AtspiFacts, QRect>>& beneath);
    // Whether the element belongs to a web page (browsers tag every element with its HTML tag).
    static bool isWeb(const AtspiFacts& facts);
    static AXValue placeholder(const AtspiFacts& facts);
    static bool enabled(States states);
    static AXValue expanded(States states);
    // A scroll bar's position from 0 at the start to 1 at the end (0 when it cannot move).
    static double scrollPosition(const ValueRange& range);
    static double scrollValue(const ValueRange& range, double position);

    // A scroll bar's direction, from its states or else its shape.
    static bool isVerticalScrollBar(States states, const QRect& extents);
    // GTK 4.8 gives a scroll bar no Value of its own: its only child holds the range, whose maximum
    // is the content's length rather than the farthest position. Whether a bar is such a one.
    static bool keepsRangeInChild(Role role, bool hasValueInterface);
    // That child's range as the bar's own: the bar spans the view, so the farthest position is the
    // content's length less the bar's. A bar of no size is hidden, having nothing to scroll.
    static ValueRange rangeFromChild(const ValueRange& child, const QRect& barExtents, bool vertical);

    // The action names in the AX vocabulary, in the element's order and without repeats:
    // "AXPress" for the verbs that click, activate or toggle, and for "show menu" where
    // nothing else presses; "AXShowMenu", "AXIncrement", "AXDecrement". Other verbs are
    // not part of the vocabulary and are left out.
    static QStringList actions(const QStringList& atspiActions);
    // Whether a listed action is unnamed, so that its name must be asked for on its own:
    // browsers list theirs without words (Chromium's are empty, Firefox's ";;").
    static bool isUnnamedAction(const QString& listed);
    // The index of the AT-SPI action that performs the AX action; nullopt when none does.
    static std::optional<int> actionIndex(const QStringList& atspiActions, const QString& axAction);

    // The text offsets of the bus count code points; the logic counts UTF-16 units. Qt 6.4
    // counts UTF-16 units on the bus as well: an element whose character count equals the
    // UTF-16 length of a text with surrogate pairs does so.
    static bool countsUtf16Units(const QString& text, qint64 characterCount);
    // Whether the two units differ for this text at all (it has surrogate pairs).
    static bool unitsDiffer(const QString& text);
    static qint64 codePointOffset(const QString& text, qint64 utf16Offset);
    static qint64 utf16Offset(const QString& text, qint64 codePointOffset);

    // Text of a web paragraph without the marks that stand for embedded objects.
    static QString withoutObjectMarks(const QString& text);
    // Whether "AXValue" of an element of this role is its text without those marks, so that
    // offsets into the value are counted without them (paragraphs and headings).
    static bool dropsObjectMarks(Role role);
    // The offset in `text` of the character at `plainOffset` in withoutObjectMarks(text);
    // the end of the text for the end of the plain text.
    static qint64 offsetWithObjectMarks(const QString& text, qint64 plainOffset);
};

} // namespace kavo::atspi
