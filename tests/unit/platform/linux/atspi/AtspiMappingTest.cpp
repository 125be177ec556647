#include "Kavo/platform/linux/atspi/AtspiMapping.h"

#include <gtest/gtest.h>

namespace kavo::atspi {

namespace {

using S = State;

struct RoleCase {
    const char* what;
    AtspiFacts facts;
    const char* role;
    const char* subrole;
};

ChildFacts child(Role role, States states = {}, Role onlyChildRole = Role::invalid)
{
    return {role, states, onlyChildRole};
}

AtspiFacts facts(Role role, States states = {}, Role parentRole = Role::invalid)
{
    AtspiFacts f;
    f.role = role;
    f.states = states;
    f.parentRole = parentRole;
    return f;
}

AtspiFacts withAttribute(AtspiFacts f, const char* key, const char* value)
{
    f.attributes.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    return f;
}

AtspiFacts withChildren(AtspiFacts f, QList<ChildFacts> children)
{
    f.children = std::move(children);
    return f;
}

AtspiFacts withActions(AtspiFacts f, QStringList actions)
{
    f.actions = std::move(actions);
    return f;
}

AtspiFacts topLevel(Role role)
{
    AtspiFacts f = facts(role);
    f.topLevel = true;
    return f;
}

} // namespace

TEST(AtspiMapping, RolesAndSubroles)
{
    const States editable {S::editable, S::enabled};
    const RoleCase cases[] = {
        {"application", facts(Role::application), "AXApplication", ""},
        {"frame window", topLevel(Role::frame), "AXWindow", "AXStandardWindow"},
        {"Qt plain widget window", topLevel(Role::filler), "AXWindow", "AXStandardWindow"},
        {"dialog window", topLevel(Role::dialog), "AXWindow", "AXDialog"},
        {"button", facts(Role::pushButton), "AXButton", ""},
        {"button with pop-up", facts(Role::pushButton, {S::hasPopup}), "AXMenuButton", ""},
        {"menu button", facts(Role::pushButtonMenu), "AXMenuButton", ""},
        {"tab", facts(Role::pageTab), "AXRadioButton", "AXTabButton"},
        {"check box", facts(Role::checkBox), "AXCheckBox", ""},
        // Only real switches are switches: GTK 3's toggles, its toggle and menu buttons click.
        {"toggle button", withActions(facts(Role::toggleButton), {"Click"}), "AXCheckBox", ""},
        {"toggle button, actions unread", facts(Role::toggleButton), "AXCheckBox", ""},
        {"GTK 3 switch", withActions(facts(Role::toggleButton), {"Toggle"}), "AXCheckBox", "AXSwitch"},
        {"web pressed button", withAttribute(facts(Role::toggleButton), "xml-roles", "button"), "AXCheckBox", ""},
        {"web switch", withAttribute(facts(Role::checkBox), "xml-roles", "switch"), "AXCheckBox", "AXSwitch"},
        {"web switch as toggle button", withAttribute(facts(Role::toggleButton), "xml-roles", "switch"), "AXCheckBox",
         "AXSwitch"},
        {"switch role", facts(Role::switchButton), "AXCheckBox", "AXSwitch"},
        {"tree view toggle cell", withActions(facts(Role::tableCell), {"toggle", "activate"}), "AXCheckBox", ""},
        {"radio button", facts(Role::radioButton), "AXRadioButton", ""},
        {"pop-up button (Qt)", withChildren(facts(Role::comboBox), {child(Role::list)}), "AXPopUpButton", ""},
        {"editable combo box (Qt)",
         withChildren(facts(Role::comboBox), {child(Role::list), child(Role::text, editable)}), "AXComboBox", ""},
        {"editable combo box by state", facts(Role::comboBox, editable), "AXComboBox", ""},
        {"text field (Qt line edit)", facts(Role::text, editable), "AXTextField", ""},
        {"entry", facts(Role::entry, {S::editable, S::singleLine}), "AXTextField", ""},
        {"spin button", facts(Role::spinButton, editable), "AXTextField", ""},
        {"password", facts(Role::passwordText, editable), "AXTextField", "AXSecureTextField"},
        {"web search box", withAttribute(facts(Role::entry, editable), "xml-roles", "searchbox"), "AXTextField",
         "AXSearchField"},
        {"text area", facts(Role::text, {S::editable, S::multiLine}), "AXTextArea", ""},
        {"editable document", facts(Role::documentText, editable), "AXTextArea", ""},
        {"read-only text (Qt sets editable too)", facts(Role::text, {S::editable, S::readOnly}), "AXStaticText", ""},
        {"non-editable text", facts(Role::text), "AXStaticText", ""},
        // One the keyboard reaches stays a field.
        {"read-only field", facts(Role::text, {S::readOnly, S::focusable, S::singleLine}), "AXTextField", ""},
        {"non-editable field (GTK)", facts(Role::entry, {S::focusable, S::singleLine}), "AXTextField", ""},
        {"read-only text view", facts(Role::text, {S::focusable, S::multiLine}), "AXTextArea", ""},
        {"link", facts(Role::link), "AXLink", ""},
        {"menu-bar item (Qt)", facts(Role::menuItem, {}, Role::menuBar), "AXMenuBarItem", ""},
        {"menu-bar item (GTK)", facts(Role::menu, {}, Role::menuBar), "AXMenuBarItem", ""},
        {"menu item", facts(Role::menuItem, {}, Role::popupMenu), "AXMenuItem", ""},
        {"check menu item", facts(Role::checkMenuItem, {}, Role::menu), "AXMenuItem", ""},
        {"sub-menu item (GTK)", facts(Role::menu, {}, Role::menu), "AXMenuItem", ""},
        {"menu", facts(Role::menu, {}, Role::window), "AXMenu", ""},
        {"pop-up menu", facts(Role::popupMenu, {}, Role::menuItem), "AXMenu", ""},
        {"options of a pop-up button", facts(Role::list, {}, Role::comboBox), "AXMenu", ""},
        {"list", facts(Role::list, {}, Role::filler), "AXList", ""},
        {"list box", facts(Role::listBox), "AXList", ""},
        {"menu bar", facts(Role::menuBar), "AXMenuBar", ""},
        {"slider", facts(Role::slider), "AXSlider", ""},
        {"dial", facts(Role::dial), "AXSlider", ""},
        {"table row", facts(Role::tableRow), "AXRow", ""},
        {"tree item", facts(Role::treeItem), "AXRow", ""},
        {"selectable list item", facts(Role::listItem, {S::selectable}), "AXRow", ""},
        {"list box item", facts(Role::listItem, {}, Role::listBox), "AXRow", ""},
        {"plain web list item", facts(Role::listItem, {}, Role::list), "AXGroup", ""},
        {"cell", facts(Role::tableCell), "AXCell", ""},
        {"label", facts(Role::label), "AXStaticText", ""},
        {"static", facts(Role::staticText), "AXStaticText", ""},
        {"web paragraph", facts(Role::paragraph), "AXStaticText", ""},
        {"column header", facts(Role::tableColumnHeader), "AXStaticText", ""},
        {"web document", facts(Role::documentWeb), "AXWebArea", ""},
        {"document frame", facts(Role::documentFrame), "AXWebArea", ""},
        {"panel", facts(Role::panel), "AXGroup", ""},
        {"filler", facts(Role::filler), "AXGroup", ""},
        {"section", facts(Role::section), "AXGroup", ""},
        {"tab list", facts(Role::pageTabList), "AXTabGroup", ""},
        {"split pane", facts(Role::splitPane), "AXSplitGroup", ""},
        {"tool bar", facts(Role::toolBar), "AXToolbar", ""},
        {"scroll pane", facts(Role::scrollPane), "AXScrollArea", ""},
        {"Qt scroll area: bars in holders",
         withChildren(facts(Role::filler), {child(Role::filler), child(Role::filler, {}, Role::scrollBar),
                                            child(Role::filler, {}, Role::scrollBar)}),
         "AXScrollArea", ""},
        {"container with a scroll bar child", withChildren(facts(Role::panel), {child(Role::viewport), child(Role::scrollBar)}),
         "AXScrollArea", ""},
        {"container without scroll bars", withChildren(facts(Role::filler), {child(Role::label), child(Role::filler, {}, Role::label)}),
         "AXGroup", ""},
        {"scroll bar", facts(Role::scrollBar), "AXScrollBar", ""},
        {"image", facts(Role::image), "AXImage", ""},
        {"icon", facts(Role::icon), "AXImage", ""},
        {"table", facts(Role::table), "AXTable", ""},
        {"separator", facts(Role::separator), "AXUnknown", ""},
    };
    for (const RoleCase& c : cases) {
        EXPECT_EQ(AtspiMapping::role(c.facts), QLatin1String(c.role)) << c.what;
        EXPECT_EQ(AtspiMapping::subrole(c.facts), QLatin1String(c.subrole)) << c.what;
    }
}

TEST(AtspiMapping, ChildrenAreAskedForOnlyWhereTheyDecide)
{
    EXPECT_TRUE(AtspiMapping::needsChildren(Role::comboBox, 2));
    EXPECT_TRUE(AtspiMapping::needsChildren(Role::filler, 3));
    EXPECT_FALSE(AtspiMapping::needsChildren(Role::filler, 1));
    EXPECT_FALSE(AtspiMapping::needsChildren(Role::filler, 40));
    EXPECT_FALSE(AtspiMapping::needsChildren(Role::pushButton, 3));
}

TEST(AtspiMapping, Values)
{
    const auto named = [](AtspiFacts f, const char* name) {
        f.name = QString::fromLatin1(name);
        return f;
    };
    const auto texted = [](AtspiFacts f, QString text) {
        f.text = std::move(text);
        return f;
    };
    const auto ranged = [](AtspiFacts f, ValueRange range) {
        f.value = range;
        return f;
    };
    struct Case {
        const char* what;
        AtspiFacts facts;
        AXValue value;
    };
    const Case cases[] = {
        {"checked box", facts(Role::checkBox, {S::checked}), 1},
        {"unchecked box", facts(Role::checkBox), 0},
        {"mixed box", facts(Role::checkBox, {S::indeterminate}), 2},
        {"mixed box Qt also marks checked", facts(Role::checkBox, {S::checked, S::indeterminate}), 2},
        {"switch on", facts(Role::switchButton, {S::checked}), 1},
        {"checked toggle cell", withActions(facts(Role::tableCell, {S::checked}), {"toggle"}), 1},
        {"unchecked toggle cell", withActions(facts(Role::tableCell), {"toggle"}), 0},
        {"spin button without text", ranged(facts(Role::spinButton), {2, 1, 10}), QStringLiteral("2")},
        {"spin button text first", ranged(texted(facts(Role::spinButton), QStringLiteral("02")), {2, 1, 10}),
         QStringLiteral("02")},
        {"pressed toggle", facts(Role::toggleButton, {S::pressed}), 1},
        {"pressed check box is not checked", facts(Role::checkBox, {S::pressed}), 0},
        {"chosen radio", facts(Role::radioButton, {S::checked}), 1},
        {"selected tab", facts(Role::pageTab, {S::selected}), 1},
        {"text field", texted(facts(Role::text, {S::editable}), QStringLiteral("kiwi")), QStringLiteral("kiwi")},
        {"text field unread", facts(Role::text, {S::editable}), AXValue()},
        {"password never", texted(facts(Role::passwordText, {S::editable}), QStringLiteral("hunter2")), AXValue()},
        {"label without text interface", named(facts(Role::label), "Welcome"), QStringLiteral("Welcome")},
        {"label with text", texted(named(facts(Role::label), "x"), QStringLiteral("Shown")), QStringLiteral("Shown")},
        {"label with an empty text (GTK 4.8)", texted(named(facts(Role::label), "Welcome"), QString()), QStringLiteral("Welcome")},
        {"web paragraph without object marks",
         texted(facts(Role::paragraph), QStringLiteral("Read ") + QChar(0xFFFC) + QStringLiteral(" now")),
         QStringLiteral("Read  now")},
        {"pop-up button shows its choice", named(facts(Role::comboBox), "Medium"), QStringLiteral("Medium")},
        {"slider", ranged(facts(Role::slider), {30, 0, 100}), 30.0},
        {"scroll bar at a quarter", ranged(facts(Role::scrollBar), {25, 0, 100}), 0.25},
        {"scroll bar that cannot move", ranged(facts(Role::scrollBar), {0, 0, 0}), 0.0},
        {"button has none", named(facts(Role::pushButton), "Save"), AXValue()},
        {"window has none", named(topLevel(Role::frame), "Main"), AXValue()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtspiMapping::value(c.facts), c.value) << c.what << ": " << qPrintable(describe(AtspiMapping::value(c.facts)));
}

TEST(AtspiMapping, ExtentsGtkDoesNotDrawAreNoPlace)
{
    EXPECT_TRUE(AtspiMapping::isShowing(QRect(10, 20, 30, 40)));
    EXPECT_TRUE(AtspiMapping::isShowing(QRect(-1200, -40, 30, 40))) << "a place left of or above the screen is one";
    EXPECT_FALSE(AtspiMapping::isShowing(QRect(-2147483647 - 1, -2147483647 - 1, 489, 21)));
    EXPECT_FALSE(AtspiMapping::isShowing(QRect(-2147483647 - 1, 300, 1, 1)));
}

TEST(AtspiMapping, TitlesDescriptionsAndPlaceholders)
{
    AtspiFacts button = facts(Role::pushButton);
    EXPECT_TRUE(AtspiMapping::title(button).isAbsent());
    button.name = QString();
    EXPECT_TRUE(AtspiMapping::title(button).isAbsent()) << "an empty name counts as absent";
    button.name = QStringLiteral("Save");
    EXPECT_EQ(AtspiMapping::title(button), AXValue(QStringLiteral("Save")));

    for (const char* typeName : {"GtkFixed", "GtkPopoverContent", "GtkMenuButton"}) {
        button.name = QString::fromLatin1(typeName);
        EXPECT_TRUE(AtspiMapping::title(button).isAbsent()) << typeName << ": GTK 4.8's name for the unnamed";
    }
    for (const char* name : {"Gtk", "Gtk settings", "GTK", "GtkSettings 2"}) {
        button.name = QString::fromLatin1(name);
        EXPECT_EQ(AtspiMapping::title(button), AXValue(button.name.value())) << name;
    }

    AtspiFacts combo = facts(Role::comboBox);
    combo.name = QStringLiteral("Medium");
    EXPECT_TRUE(AtspiMapping::title(combo).isAbsent()) << "a combo box named after its choice has no title";

    AtspiFacts field = facts(Role::entry);
    field.description = QString();
    EXPECT_TRUE(AtspiMapping::description(field).isAbsent());
    EXPECT_TRUE(AtspiMapping::placeholder(field).isAbsent());
    EXPECT_EQ(AtspiMapping::placeholder(withAttribute(field, "placeholder-text", "Search")),
              AXValue(QStringLiteral("Search")));
    EXPECT_EQ(AtspiMapping::placeholder(withAttribute(field, "placeholder", "Email")), AXValue(QStringLiteral("Email")));
}

TEST(AtspiMapping, TabsTitledByTheLabelWithinThem)
{
    AtspiFacts tab = facts(Role::pageTab);
    tab.name = QStringLiteral("Tab");
    EXPECT_TRUE(AtspiMapping::mayBeTitledByChild(tab, 1));
    EXPECT_FALSE(AtspiMapping::mayBeTitledByChild(tab, 0)) << "Qt's tabs hold nothing";
    EXPECT_FALSE(AtspiMapping::mayBeTitledByChild(facts(Role::pushButton), 1));

    const auto label = [](const char* name) {
        AtspiFacts f = facts(Role::label);
        f.name = QString::fromLatin1(name);
        f.text = QString(); // GTK 4.8 answers labels with an empty text
        return f;
    };
    const QRect tabPlace(532, 28, 51, 30);
    const int notShown = -2147483647 - 1;
    struct Case {
        const char* what;
        AtspiFacts child;
        QRect childPlace;
        const char* title;
    };
    const Case cases[] = {
        {"GTK 4.8: the label within the tab", label("General"), tabPlace, "General"},
        {"GTK 3: the tab's page lies below it", label("General settings"), QRect(512, 63, 487, 17), "Tab"},
        {"GTK 3: a page not drawn", label("About settings"), QRect(notShown, notShown, 487, 17), "Tab"},
        {"a label of no size", label("General"), QRect(532, 28, 0, 0), "Tab"},
        {"not a label", facts(Role::pushButton), tabPlace, "Tab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtspiMapping::tabTitle(tab, tabPlace, c.child, c.childPlace), AXValue(QString::fromLatin1(c.title))) << c.what;
}

TEST(AtspiMapping, StatesIntoBooleans)
{
    EXPECT_TRUE(AtspiMapping::enabled(States {S::enabled}));
    EXPECT_TRUE(AtspiMapping::enabled(States {S::sensitive}));
    EXPECT_FALSE(AtspiMapping::enabled(States {S::focusable, S::showing}));
    EXPECT_EQ(AtspiMapping::expanded(States {S::expandable, S::expanded}), AXValue(true));
    EXPECT_EQ(AtspiMapping::expanded(States {S::expandable}), AXValue(false));
    EXPECT_EQ(AtspiMapping::expanded(States {S::collapsed}), AXValue(false));
    EXPECT_TRUE(AtspiMapping::expanded(States {S::enabled}).isAbsent());
}

TEST(AtspiMapping, ScrollBars)
{
    EXPECT_DOUBLE_EQ(AtspiMapping::scrollValue({0, 0, 728}, 0.5), 364);
    EXPECT_DOUBLE_EQ(AtspiMapping::scrollValue({0, 10, 110}, 2), 110) << "positions are clamped";
    EXPECT_TRUE(AtspiMapping::isVerticalScrollBar(States {S::vertical}, QRect(0, 0, 100, 10)));
    EXPECT_FALSE(AtspiMapping::isVerticalScrollBar(States {S::horizontal}, QRect(0, 0, 10, 100)));
    EXPECT_TRUE(AtspiMapping::isVerticalScrollBar({}, QRect(0, 0, 14, 164))) << "Qt sets no orientation state";
    EXPECT_FALSE(AtspiMapping::isVerticalScrollBar({}, QRect(0, 0, 472, 14)));

    // GTK 4.8: the range on the bar's child, up to the content's length; the bar spans the view.
    EXPECT_TRUE(AtspiMapping::keepsRangeInChild(Role::scrollBar, false));
    EXPECT_FALSE(AtspiMapping::keepsRangeInChild(Role::scrollBar, true)) << "GTK 3 and Qt: the bar's own range";
    EXPECT_FALSE(AtspiMapping::keepsRangeInChild(Role::slider, false));
    struct Case {
        const char* what;
        ValueRange child;
        QRect bar;
        bool vertical;
        double farthest;
        double position;
    };
    const Case cases[] = {
        {"a view of 180 over 900", {0, 0, 900}, QRect(995, 357, 5, 180), true, 720, 0},
        {"across, scrolled halfway", {355.5, 0, 1200}, QRect(511, 532, 489, 5), false, 711, 0.5},
        {"content that fits", {0, 0, 110}, QRect(995, 85, 5, 110), true, 0, 0},
        {"a bar of no size: nothing to scroll", {0, 0, 501}, QRect(1, 241, 0, 0), false, 0, 0},
    };
    for (const Case& c : cases) {
        const ValueRange range = AtspiMapping::rangeFromChild(c.child, c.bar, c.vertical);
        EXPECT_DOUBLE_EQ(range.maximum - range.minimum, c.farthest) << c.what;
        EXPECT_DOUBLE_EQ(AtspiMapping::scrollPosition(range), c.position) << c.what;
    }
}

TEST(AtspiMapping, ActionNames)
{
    struct Case {
        QStringList atspi;
        QStringList ax;
    };
    const Case cases[] = {
        {{QStringLiteral("Press"), QStringLiteral("SetFocus")}, {QStringLiteral("AXPress")}},
        {{QStringLiteral("Toggle"), QStringLiteral("SetFocus")}, {QStringLiteral("AXPress")}},
        {{QStringLiteral("click")}, {QStringLiteral("AXPress")}},
        {{QStringLiteral("activate"), QStringLiteral("jump")}, {QStringLiteral("AXPress")}},
        {{QStringLiteral("clickAncestor")}, {}},
        {{QStringLiteral("ShowMenu")}, {QStringLiteral("AXPress"), QStringLiteral("AXShowMenu")}},
        {{QStringLiteral("ShowMenu"), QStringLiteral("Press")}, {QStringLiteral("AXShowMenu"), QStringLiteral("AXPress")}},
        {{QStringLiteral("SetFocus"), QStringLiteral("Increase"), QStringLiteral("Decrease")},
         {QStringLiteral("AXIncrement"), QStringLiteral("AXDecrement")}},
        {{}, {}},
        // Chromium names a check box's or switch's one action after what it does next.
        {{QStringLiteral("check")}, {QStringLiteral("AXPress")}},
        {{QStringLiteral("uncheck")}, {QStringLiteral("AXPress")}},
        {{QStringLiteral("Uncheck"), QStringLiteral("check")}, {QStringLiteral("AXPress")}},
        // A browser's unnamed actions stay out until their names are asked for.
        {{QString(), QStringLiteral(";;")}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtspiMapping::actions(c.atspi), c.ax) << qPrintable(c.atspi.join(u','));
    EXPECT_EQ(AtspiMapping::actionIndex({QString(), QStringLiteral("uncheck")}, QStringLiteral("AXPress")), 1);

    struct Listed {
        const char* name;
        bool unnamed;
    };
    for (const Listed c : {Listed {"", true}, Listed {";;", true}, Listed {" ; ", true}, Listed {"1", true},
                           Listed {"click", false}, Listed {"click;;", false}, Listed {"Drücken", false}})
        EXPECT_EQ(AtspiMapping::isUnnamedAction(QString::fromUtf8(c.name)), c.unnamed) << c.name;

    const QStringList combo = {QStringLiteral("ShowMenu"), QStringLiteral("Press")};
    EXPECT_EQ(AtspiMapping::actionIndex(combo, QStringLiteral("AXPress")), 1);
    EXPECT_EQ(AtspiMapping::actionIndex(combo, QStringLiteral("AXShowMenu")), 0);
    EXPECT_EQ(AtspiMapping::actionIndex({QStringLiteral("ShowMenu")}, QStringLiteral("AXPress")), 0);
    EXPECT_EQ(AtspiMapping::actionIndex({QStringLiteral("SetFocus")}, QStringLiteral("AXPress")), std::nullopt);
    EXPECT_EQ(AtspiMapping::actionIndex({QStringLiteral("Press")}, QStringLiteral("AXRaise")), std::nullopt);
}

TEST(AtspiMapping, OffsetsBetweenUtf16AndCodePoints)
{
    // "a😀b": the emoji is two UTF-16 units and one code point.
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b");
    struct Case {
        qint64 utf16;
        qint64 points;
    };
    for (const Case c : {Case {0, 0}, Case {1, 1}, Case {3, 2}, Case {4, 3}, Case {6, 5}, Case {-1, -1}}) {
        EXPECT_EQ(AtspiMapping::codePointOffset(text, c.utf16), c.points) << c.utf16;
        EXPECT_EQ(AtspiMapping::utf16Offset(text, c.points), c.utf16) << c.points;
    }
    EXPECT_EQ(AtspiMapping::codePointOffset(QStringLiteral("plain"), 3), 3);
}

TEST(AtspiMapping, TheOffsetUnitOfAToolkitShowsInItsCharacterCount)
{
    const QString butterfly = QStringLiteral("a") + QString::fromUcs4(U"\U0001F98B") + QStringLiteral("b");
    EXPECT_TRUE(AtspiMapping::unitsDiffer(butterfly));
    EXPECT_TRUE(AtspiMapping::countsUtf16Units(butterfly, 4)) << "Qt 6.4 counts the pair as two";
    EXPECT_FALSE(AtspiMapping::countsUtf16Units(butterfly, 3)) << "code points, as the protocol says";
    EXPECT_FALSE(AtspiMapping::unitsDiffer(QStringLiteral("Zoë")));
    EXPECT_TRUE(AtspiMapping::countsUtf16Units(QStringLiteral("Zoë"), 3));
}

TEST(AtspiMapping, OffsetsCountedWithoutObjectMarks)
{
    const QChar mark(0xFFFC);
    // "ab<mark>cd<mark>": plain "abcd".
    const QString text = QStringLiteral("ab") + mark + QStringLiteral("cd") + mark;
    struct Case {
        QString text;
        qint64 plain;
        qint64 marked;
    };
    const Case cases[] = {
        {text, 0, 0},
        {text, 1, 1},
        {text, 2, 3}, // past the mark before "c"
        {text, 3, 4},
        {text, 4, 6}, // the end of the plain text is the end of the text
        {text, 6, 8}, // beyond the end passes through, for the application to refuse
        {mark + QStringLiteral("x"), 0, 1},
        {QStringLiteral("plain"), 3, 3},
        {QString(), 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtspiMapping::offsetWithObjectMarks(c.text, c.plain), c.marked) << qPrintable(c.text) << " " << c.plain;
}

// Browsers tag every element with its HTML tag; such elements follow the web's rules.
TEST(AtspiMapping, WebComboBoxesAndTextLeaves)
{
    const auto web = [](AtspiFacts f, std::optional<QString> text, const char* name = nullptr) {
        f = withAttribute(std::move(f), "tag", "x");
        f.text = std::move(text);
        if (name)
            f.name = QString::fromLatin1(name);
        return f;
    };
    const QChar mark(0xFFFC);
    struct Case {
        const char* what;
        AtspiFacts facts;
        const char* role;
        AXValue value;
        bool chosenOption;
    };
    const Case cases[] = {
        {"combo box shows its typed text", web(facts(Role::comboBox, {S::editable}), QStringLiteral("Berlin"), "City"),
         "AXComboBox", QStringLiteral("Berlin"), false},
        {"drop-down without text shows its chosen option", web(facts(Role::comboBox), QString(), "Size"), "AXPopUpButton",
         AXValue(), true},
        {"drop-down whose text is a mark", web(facts(Role::comboBox), QString(mark), "Size"), "AXPopUpButton", AXValue(), true},
        {"drop-down with its text unread", web(facts(Role::comboBox), std::nullopt, "Size"), "AXPopUpButton", AXValue(), true},
        {"a toolkit's combo box is named after its choice", [] {
             AtspiFacts f = facts(Role::comboBox);
             f.name = QStringLiteral("Medium");
             return f;
         }(), "AXPopUpButton", QStringLiteral("Medium"), false},
        {"div of text", web(facts(Role::section), QStringLiteral("A note")), "AXStaticText", QStringLiteral("A note"), false},
        {"list item of text", web(facts(Role::listItem, {}, Role::list), QStringLiteral("Apple")), "AXStaticText",
         QStringLiteral("Apple"), false},
        {"cell of text", web(facts(Role::tableCell, {S::singleLine}), QStringLiteral("Overdue")), "AXStaticText",
         QStringLiteral("Overdue"), false},
        {"div holding a link", web(facts(Role::section), QStringLiteral("Read ") + mark), "AXGroup", AXValue(), false},
        {"blank div", web(facts(Role::section), QStringLiteral("  ")), "AXGroup", AXValue(), false},
        {"option of a list box", web(facts(Role::listItem, {S::selectable}, Role::listBox), QStringLiteral("Bern")),
         "AXRow", AXValue(), false},
        {"a toolkit's section", [] {
             AtspiFacts f = facts(Role::section);
             f.text = QStringLiteral("Text");
             return f;
         }(), "AXGroup", AXValue(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AtspiMapping::role(c.facts), QLatin1String(c.role)) << c.what;
        EXPECT_EQ(AtspiMapping::value(c.facts), c.value) << c.what << ": " << qPrintable(describe(AtspiMapping::value(c.facts)));
        EXPECT_EQ(AtspiMapping::showsChosenOption(c.facts), c.chosenOption) << c.what;
    }
}

TEST(AtspiMapping, ComboBoxesThatShowTheirChoiceInside)
{
    const auto named = [](AtspiFacts f, const char* name) {
        f.name = QString::fromLatin1(name);
        return f;
    };
    // GTK 4 names a combo box after its label; its options are not beneath it while it is closed.
    const AtspiFacts dropDown = withChildren(named(facts(Role::comboBox), "Size"), {child(Role::pushButton)});
    const AtspiFacts editable = withChildren(named(facts(Role::comboBox), "City"), {child(Role::panel)});
    struct Case {
        const char* what;
        AtspiFacts facts;
        bool inside;
        AXValue value; // without a look beneath
    };
    const Case boxes[] = {
        {"GTK 4 drop-down", dropDown, true, AXValue()},
        {"GTK 4 editable combo box", editable, true, AXValue()},
        {"GTK 3 combo box, its menu beneath", withChildren(named(facts(Role::comboBox), "Medium"), {child(Role::menu)}),
         false, QStringLiteral("Medium")},
        {"Qt combo box, its list beneath",
         withChildren(named(facts(Role::comboBox), "Medium"), {child(Role::text, {S::editable}), child(Role::list)}), false,
         QStringLiteral("Medium")},
        {"children unread", named(facts(Role::comboBox), "Medium"), false, QStringLiteral("Medium")},
        {"web drop-down: its chosen option instead", withAttribute(dropDown, "tag", "select"), false, AXValue()},
    };
    for (const Case& c : boxes) {
        EXPECT_EQ(AtspiMapping::showsChoiceInside(c.facts), c.inside) << c.what;
        EXPECT_EQ(AtspiMapping::value(c.facts), c.value) << c.what;
    }

    const auto label = [&](const char* name, QRect extents) { return std::pair {named(facts(Role::label), name), extents}; };
    AtspiFacts field = facts(Role::text, {S::editable, S::focusable});
    field.text = QStringLiteral("Berl");
    AtspiFacts secret = facts(Role::passwordText, {S::editable});
    secret.text = QStringLiteral("hunter2");
    struct Shown {
        const char* what;
        QList<std::pair<AtspiFacts, QRect>> beneath;
        AXValue value;
    };
    const QRect room(78, 488, 53, 24);
    const Shown shown[] = {
        {"the chosen item's label, past the empty one for no choice",
         {{facts(Role::pushButton), room}, label("(None)", QRect(78, 488, 0, 0)), label("Medium", room)},
         QStringLiteral("Medium")},
        {"the typed text before any label", {label("Pick", room), {field, room}}, QStringLiteral("Berl")},
        {"a label GTK does not draw", {label("Large", QRect(-2147483647 - 1, -2147483647 - 1, 40, 20))}, AXValue()},
        {"never a password", {{secret, room}}, AXValue()},
        {"nothing beneath", {}, AXValue()},
    };
    for (const Shown& c : shown)
        EXPECT_EQ(AtspiMapping::choiceShown(c.beneath), c.value) << c.what << ": " << qPrintable(describe(AtspiMapping::choiceShown(c.beneath)));
}

TEST(AtspiMapping, OnlyTextFieldsAreAskedAgainForAnEmptyText)
{
    for (Role role : {Role::entry, Role::text, Role::spinButton})
        EXPECT_TRUE(AtspiMapping::recountsEmptyText(role)) << int(role);
    EXPECT_FALSE(AtspiMapping::recountsEmptyText(Role::passwordText)) << "never the contents of a password field";
    for (Role role : {Role::label, Role::paragraph, Role::comboBox, Role::pushButton})
        EXPECT_FALSE(AtspiMapping::recountsEmptyText(role)) << int(role) << ": labels are named by their text";
}

TEST(AtspiMapping, ClosedPopUpsHideTheirChildrensPlaces)
{
    EXPECT_TRUE(AtspiMapping::closesChildren(facts(Role::popupMenu, {S::enabled}, Role::menuItem)));
    EXPECT_FALSE(AtspiMapping::closesChildren(facts(Role::popupMenu, {S::showing}, Role::menuItem)));
    EXPECT_TRUE(AtspiMapping::closesChildren(facts(Role::list, {}, Role::comboBox)));
    EXPECT_FALSE(AtspiMapping::closesChildren(facts(Role::list, {}, Role::filler))) << "a list in the window";
    EXPECT_FALSE(AtspiMapping::closesChildren(facts(Role::menu, {}, Role::menuBar))) << "a GTK menu-bar item";
    EXPECT_FALSE(AtspiMapping::closesChildren(facts(Role::menu, {}, Role::invalid)))
        << "a GTK menu-bar item reached from its open menu, its parent not known";
    EXPECT_TRUE(AtspiMapping::closesChildren(facts(Role::menu, {}, Role::menuItem))) << "a closed sub-menu";
    EXPECT_TRUE(AtspiMapping::closesChildren(facts(Role::menu, {S::enabled, S::sensitive, S::visible}, Role::menu)))
        << "GTK 3: a closed sub-menu it calls visible";
    EXPECT_FALSE(AtspiMapping::closesChildren(facts(Role::menu, {S::sensitive, S::visible, S::vertical}, Role::menuItem)))
        << "GTK 4: it tells no showing of anything and keeps closed menus out of the tree";

    // GTK 4's open menu: beneath its expanded menu-bar item, of the pop-up's size at the item's place.
    const AtspiFacts expanded = facts(Role::menuItem, {S::expandable, S::expanded}, Role::menuBar);
    const AtspiFacts menu = facts(Role::menu, {S::sensitive, S::visible});
    const QRect place(8, 4, 145, 151);
    const QSizeF popUp(145, 151);
    EXPECT_TRUE(AtspiMapping::isOpenMenuOfItem(expanded, menu, place, popUp));
    EXPECT_FALSE(AtspiMapping::isOpenMenuOfItem(facts(Role::menuItem, {}, Role::menuBar), menu, place, popUp))
        << "an item that is not expanded";
    EXPECT_FALSE(AtspiMapping::isOpenMenuOfItem(expanded, facts(Role::label), place, popUp)) << "the item's label";
    EXPECT_FALSE(AtspiMapping::isOpenMenuOfItem(expanded, menu, place, QSizeF(300, 151))) << "another pop-up";
    EXPECT_FALSE(AtspiMapping::isOpenMenuOfItem(expanded, menu, QRect(-2147483647 - 1, -2147483647 - 1, 145, 151), popUp))
        << "a menu not drawn";
}

} // namespace kavo::atspi
