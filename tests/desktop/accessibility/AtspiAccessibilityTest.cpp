// The AT-SPI accessibility service against the fixture application on the test desktop:
// what the service reads must be what the fixture shows, and what it does must reach it.
#include "Kavo/control/OutlineWalk.h"
#include "desktop/FixtureDesktop.h"
#include "support/RunTask.h"

#include <QDBusInterface>
#include <QDBusVariant>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kavo {
namespace {

using test::FixtureApp;

// What the outline walk reads of every element, with the naming attributes it asks for when
// nothing before them names an element.
const QStringList walkAttributes =
    OutlineWalk::walkAttributes() + QStringList {QStringLiteral("AXPlaceholderValue"), QStringLiteral("AXHelp")};

// One element as the outline walk reads it.
struct Read {
    AXElement element;
    AXValues values;

    QString role() const { return values.value(QStringLiteral("AXRole")).string().value_or(QString()); }
    QString subrole() const { return values.value(QStringLiteral("AXSubrole")).string().value_or(QString()); }
    std::optional<QString> title() const { return values.value(QStringLiteral("AXTitle")).string(); }
    AXValue value() const { return values.value(QStringLiteral("AXValue")); }
    std::optional<QRectF> frame() const
    {
        const auto position = values.value(QStringLiteral("AXPosition")).point();
        const auto size = values.value(QStringLiteral("AXSize")).size();
        if (!position || !size)
            return std::nullopt;
        return QRectF(*position, *size);
    }
    bool flag(const char* name) const { return values.value(QLatin1String(name)).boolean().value_or(false); }
};

Read readElement(Accessibility& ax, const AXElement& element)
{
    Read read {element, {}};
    const auto values = ax.copyMultipleAttributeValues(element, walkAttributes);
    if (!values.ok())
        return read;
    for (qsizetype i = 0; i < walkAttributes.size(); ++i)
        if (!values.value[i].isError())
            read.values.insert(walkAttributes[i], values.value[i]);
    return read;
}

// The window's tree, depth first, as the outline walk visits it.
QList<Read> walk(Accessibility& ax, const AXElement& root, int limit = 4000)
{
    QList<Read> reads;
    std::function<void(const AXElement&, int)> visit = [&](const AXElement& element, int depth) {
        if (reads.size() >= limit || depth >= 60)
            return;
        reads.append(readElement(ax, element));
        const auto children = reads.back().values.value(QStringLiteral("AXChildren")).elements();
        for (const AXElement& child : children.value_or(QList<AXElement>()))
            visit(child, depth + 1);
    };
    visit(root, 0);
    return reads;
}

class AtspiAccessibilityTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_desktop = std::make_unique<test::FixtureDesktop>();
        ASSERT_TRUE(s_desktop->start()) << "the fixture application did not come up";
    }
    static void TearDownTestSuite() { s_desktop.reset(); }

    Accessibility& ax() { return s_desktop->accessibility(); }
    FixtureApp& fixture() { return s_desktop->fixture(); }
    AXElement app() { return s_desktop->application(); }

    AXElement window()
    {
        const auto windows = ax().copyAttributeValue(app(), QStringLiteral("AXWindows"));
        EXPECT_TRUE(windows.ok());
        const auto list = windows.value.elements().value_or(QList<AXElement>());
        return list.isEmpty() ? AXElement() : list.front();
    }

    QList<Read> tree() { return walk(ax(), window()); }

    // The first element of the window with this role and title (or value, for those whose
    // toolkit names them by their value).
    std::optional<Read> find(const QString& role, const QString& name, const QList<Read>& reads)
    {
        for (const Read& read : reads)
            if (read.role() == role && (read.title() == name || read.value().string() == name))
                return read;
        return std::nullopt;
    }
    std::optional<Read> find(const QString& role, const QString& name) { return find(role, name, tree()); }

    inline static std::unique_ptr<test::FixtureDesktop> s_desktop;
};


// Sets the accessibility bus's status on the session bus, as a desktop's settings would.
void setBusEnabled(bool enabled)
{
    QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                          QStringLiteral("org.freedesktop.DBus.Properties"));
    status.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                QVariant::fromValue(QDBusVariant(enabled)));
}

TEST_F(AtspiAccessibilityTest, TrustFollowsTheBusStatusAndTheRequestTurnsItOn)
{
    // The first answer of a new service is the bus's.
    EXPECT_TRUE(AtspiAccessibility(s_desktop->windows()).isProcessTrusted());
    EXPECT_TRUE(test::spinUntil([&] { return ax().isProcessTrusted(); }));
    setBusEnabled(false);
    EXPECT_TRUE(test::spinUntil([&] { return !ax().isProcessTrusted(); })) << "still trusted with the bus disabled";
    EXPECT_FALSE(ax().requestTrust()) << "the request tells it was not trusted when asked";
    const bool trustedAgain = test::spinUntil([&] { return ax().isProcessTrusted(); });
    setBusEnabled(true);
    EXPECT_TRUE(trustedAgain) << "the request did not enable the bus";
}

TEST_F(AtspiAccessibilityTest, WindowFoundByItsNumberWithTheWindowListsFrame)
{
    const auto listed = s_desktop->windows().window(fixture().window());
    ASSERT_TRUE(listed) << "the fixture's window is not in the window list";
    const Read read = readElement(ax(), window());
    EXPECT_EQ(read.role(), QStringLiteral("AXWindow"));
    EXPECT_EQ(read.subrole(), QStringLiteral("AXStandardWindow"));
    EXPECT_EQ(read.title(), QStringLiteral("Kavo Fixture"));
    ASSERT_TRUE(read.frame());
    EXPECT_EQ(*read.frame(), listed->bounds) << "accessible frame and window-list client area differ";
    EXPECT_EQ(listed->name, QStringLiteral("Kavo Fixture"));

    const auto focused = ax().copyAttributeValue(app(), QStringLiteral("AXFocusedWindow"));
    ASSERT_TRUE(focused.ok());
    EXPECT_EQ(*focused.value.element(), window());
    EXPECT_EQ(ax().pid(window()).value, qint32(fixture().pid()));
}

// The fixture's notes: two lines and then more than the view holds.
QString notesText()
{
    QString text = QStringLiteral("First line\nSecond line");
    for (int line = 3; line <= 40; ++line)
        text += QStringLiteral("\nLine %1").arg(line);
    return text;
}

TEST_F(AtspiAccessibilityTest, EveryControlReadWithItsNormalisedRole)
{
    struct Case {
        const char* role;
        const char* name;
        const char* subrole;
        AXValue value;
        bool enabled;
    };
    // Where Qt 6.4 differs from the other platform's vocabulary the row says what Qt gives:
    // a search field is a plain text field, a switch a check box, a pop-up button is named
    // after its choice.
    const Case cases[] = {
        {"AXTextField", "Name", "", QString(), true},
        {"AXTextField", "Search", "", QString(), true},
        {"AXTextField", "Password", "AXSecureTextField", AXValue(), true},
        {"AXTextArea", "Notes", "", notesText(), true},
        {"AXCheckBox", "Remember me", "", 0, true},
        {"AXCheckBox", "Wi-Fi", "", 0, true},
        {"AXRadioButton", "Standard", "", 1, true},
        {"AXRadioButton", "Express", "", 0, true},
        {"AXPopUpButton", "Medium", "", QStringLiteral("Medium"), true},
        {"AXComboBox", "Berlin", "", QStringLiteral("Berlin"), true},
        {"AXSlider", "Volume", "", 30.0, true},
        {"AXButton", "Save", "", AXValue(), true},
        {"AXButton", "Delete", "", AXValue(), false},
        {"AXLink", "Help center", "", AXValue(), true},
        {"AXStaticText", "Welcome to the fixture", "", QStringLiteral("Welcome to the fixture"), true},
        {"AXStaticText", "Signed in as Ada Lovelace", "", QStringLiteral("Signed in as Ada Lovelace"), true},
        {"AXRadioButton", "General", "AXTabButton", AXValue(), true},
        {"AXTabGroup", "General", "", AXValue(), true},
        {"AXList", "Fruits", "", AXValue(), true},
        {"AXRow", "Apple", "", AXValue(), true},
        {"AXTable", "Invoices", "", AXValue(), true},
        {"AXCell", "Invoice 42", "", AXValue(), true},
        {"AXScrollArea", "Gallery", "", AXValue(), true},
    };
    const QList<Read> reads = tree();
    const auto windowFrame = readElement(ax(), window()).frame();
    ASSERT_TRUE(windowFrame);
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const auto found = std::find_if(reads.begin(), reads.end(), [&](const Read& read) {
            return read.role() == QLatin1String(c.role) && (read.title() == name || read.value().string() == name);
        });
        ASSERT_NE(found, reads.end()) << c.role << " " << c.name;
        EXPECT_EQ(found->subrole(), QLatin1String(c.subrole)) << c.name;
        if (!c.value.isAbsent() || QLatin1String(c.role) == u"AXTextField") {
            EXPECT_EQ(found->value(), c.value) << c.name << ": " << qPrintable(describe(found->value()));
        }
        EXPECT_EQ(found->flag("AXEnabled"), c.enabled) << c.name;
        const auto frame = found->frame();
        ASSERT_TRUE(frame) << c.name;
        EXPECT_TRUE(windowFrame->contains(*frame)) << c.name << " lies outside the window";
    }
}

TEST_F(AtspiAccessibilityTest, PopUpButtonListsItsOptionsAndIsLabelledByRelation)
{
    const auto popUp = find(QStringLiteral("AXPopUpButton"), QStringLiteral("Medium"));
    ASSERT_TRUE(popUp);
    EXPECT_FALSE(popUp->title()) << "named after its choice, so no title";
    EXPECT_EQ(popUp->values.value(QStringLiteral("AXExpanded")), AXValue(false)) << "closed";
    const auto label = ax().copyAttributeValue(popUp->element, QStringLiteral("AXTitleUIElement"));
    ASSERT_TRUE(label.ok());
    EXPECT_EQ(ax().copyAttributeValue(*label.value.element(), QStringLiteral("AXValue")).value,
              AXValue(QStringLiteral("Size")));

    const auto children = popUp->values.value(QStringLiteral("AXChildren")).elements();
    ASSERT_TRUE(children && !children->isEmpty());
    const Read menu = readElement(ax(), children->front());
    EXPECT_EQ(menu.role(), QStringLiteral("AXMenu"));
    QStringList options;
    for (const AXElement& item : menu.values.value(QStringLiteral("AXChildren")).elements().value_or(QList<AXElement>()))
        options.append(readElement(ax(), item).title().value_or(QString()));
    EXPECT_EQ(options, (QStringList {QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")}));
}

TEST_F(AtspiAccessibilityTest, MenuBarAndClosedMenus)
{
    const auto bar = ax().copyAttributeValue(app(), QStringLiteral("AXMenuBar"));
    ASSERT_TRUE(bar.ok());
    const Read menuBar = readElement(ax(), *bar.value.element());
    EXPECT_EQ(menuBar.role(), QStringLiteral("AXMenuBar"));
    QStringList titles;
    AXElement file;
    for (const AXElement& item : menuBar.values.value(QStringLiteral("AXChildren")).elements().value_or(QList<AXElement>())) {
        const Read read = readElement(ax(), item);
        EXPECT_EQ(read.role(), QStringLiteral("AXMenuBarItem"));
        EXPECT_TRUE(read.frame());
        titles.append(read.title().value_or(QString()));
        if (read.title() == u"File")
            file = item;
    }
    EXPECT_EQ(titles, (QStringList {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View")}));
    // Qt's menu-bar items only "show menu"; pressing one does that.
    EXPECT_EQ(ax().copyActionNames(file).value, (QStringList {QStringLiteral("AXPress"), QStringLiteral("AXShowMenu")}));

    // The closed menu's items are listed, but nowhere on screen.
    bool sawItem = false;
    for (const Read& read : walk(ax(), file))
        if (read.role() == u"AXMenuItem") {
            sawItem = true;
            EXPECT_FALSE(read.frame()) << qPrintable(read.title().value_or(QString()));
        }
    EXPECT_TRUE(sawItem);
}

TEST_F(AtspiAccessibilityTest, ScrollAreaPartsAndScrolling)
{
    const auto gallery = find(QStringLiteral("AXScrollArea"), QStringLiteral("Gallery"));
    ASSERT_TRUE(gallery);
    const QStringList names = ax().copyAttributeNames(gallery->element).value;
    EXPECT_TRUE(names.contains(QStringLiteral("AXVerticalScrollBar")) && names.contains(QStringLiteral("AXContents")));
    const auto vertical = ax().copyAttributeValue(gallery->element, QStringLiteral("AXVerticalScrollBar"));
    const auto horizontal = ax().copyAttributeValue(gallery->element, QStringLiteral("AXHorizontalScrollBar"));
    const auto contents = ax().copyAttributeValue(gallery->element, QStringLiteral("AXContents"));
    ASSERT_TRUE(vertical.ok() && horizontal.ok() && contents.ok());
    EXPECT_NE(*vertical.value.element(), *horizontal.value.element());
    const Read content = readElement(ax(), contents.value.elements()->front());
    ASSERT_TRUE(content.frame());
    EXPECT_EQ(content.frame()->size(), QSizeF(1200, 900)) << "the content, not the viewport";

    const int since = fixture().mark();
    EXPECT_EQ(ax().setAttributeValue(*vertical.value.element(), QStringLiteral("AXValue"), 1.0), AXError::success);
    const auto line = fixture().waitForLine(QStringLiteral("scrolled gallery"), since);
    ASSERT_TRUE(line);
    EXPECT_NE(line->section(u' ', 3, 3), QStringLiteral("0")) << qPrintable(*line);
    EXPECT_DOUBLE_EQ(ax().copyAttributeValue(*vertical.value.element(), QStringLiteral("AXValue")).value.number().value_or(-1), 1.0);
}

TEST_F(AtspiAccessibilityTest, ActionsListed)
{
    struct Case {
        const char* role;
        const char* name;
        QStringList actions;
    };
    const Case cases[] = {
        {"AXButton", "Save", {QStringLiteral("AXPress")}},
        {"AXCheckBox", "Remember me", {QStringLiteral("AXPress")}},
        {"AXLink", "Help center", {QStringLiteral("AXPress")}},
        {"AXRadioButton", "General", {QStringLiteral("AXPress")}},
        {"AXSlider", "Volume", {QStringLiteral("AXIncrement"), QStringLiteral("AXDecrement")}},
        {"AXPopUpButton", "Medium", {QStringLiteral("AXShowMenu"), QStringLiteral("AXPress")}},
        {"AXCell", "Invoice 42", {QStringLiteral("AXPress")}},
        {"AXStaticText", "Welcome to the fixture", {}},
        // Qt offers a disabled button no actions at all.
        {"AXButton", "Delete", {}},
    };
    const QList<Read> reads = tree();
    QList<AXElement> elements;
    QList<QStringList> expected;
    for (const Case& c : cases) {
        const auto found = find(QLatin1String(c.role), QString::fromUtf8(c.name), reads);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(ax().copyActionNames(found->element).value, c.actions) << c.name;
        elements.append(found->element);
        expected.append(c.actions);
    }
    EXPECT_EQ(ax().copyActionNames(window()).value, QStringList {QStringLiteral("AXRaise")});

    // All of them with one request, the window and the application among them.
    elements << window() << app();
    expected << QStringList {QStringLiteral("AXRaise")} << QStringList();
    const auto together = ax().copyActionNamesOfElements(elements);
    ASSERT_EQ(together.size(), elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        EXPECT_TRUE(together[i].ok()) << i;
        EXPECT_EQ(together[i].value, expected[i]) << i;
    }
}

TEST_F(AtspiAccessibilityTest, PressReachesTheApplication)
{
    struct Case {
        const char* role;
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"AXButton", "Save", "pressed save"},
        {"AXCheckBox", "Remember me", "toggled remember 1"},
        {"AXLink", "Privacy", "link privacy https://example.com/privacy"},
    };
    const QList<Read> reads = tree();
    for (const Case& c : cases) {
        const auto found = find(QLatin1String(c.role), QString::fromUtf8(c.name), reads);
        ASSERT_TRUE(found) << c.name;
        const int since = fixture().mark();
        EXPECT_EQ(ax().performAction(found->element, QStringLiteral("AXPress")), AXError::success) << c.name;
        EXPECT_TRUE(fixture().waitForLine(QString::fromUtf8(c.line), since)) << c.line;
    }
    const auto save = find(QStringLiteral("AXButton"), QStringLiteral("Save"), reads);
    EXPECT_EQ(ax().performAction(save->element, QStringLiteral("AXIncrement")), AXError::actionUnsupported);
}

TEST_F(AtspiAccessibilityTest, WritesReachTheApplication)
{
    const auto name = find(QStringLiteral("AXTextField"), QStringLiteral("Name"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(ax().isAttributeSettable(name->element, QStringLiteral("AXValue")).value);
    int since = fixture().mark();
    EXPECT_EQ(ax().setAttributeValue(name->element, QStringLiteral("AXValue"), QStringLiteral("Grace Hopper")),
              AXError::success);
    EXPECT_TRUE(fixture().waitForLine(QStringLiteral("text name Grace Hopper"), since));
    EXPECT_EQ(ax().copyAttributeValue(name->element, QStringLiteral("AXValue")).value, AXValue(QStringLiteral("Grace Hopper")));

    // Typing into the selection: select "Hopper", replace it.
    EXPECT_EQ(ax().setAttributeValue(name->element, QStringLiteral("AXSelectedTextRange"), AXRange {6, 6}), AXError::success);
    EXPECT_EQ(ax().copyAttributeValue(name->element, QStringLiteral("AXSelectedText")).value, AXValue(QStringLiteral("Hopper")));
    since = fixture().mark();
    EXPECT_EQ(ax().setAttributeValue(name->element, QStringLiteral("AXSelectedText"), QStringLiteral("Kelly")),
              AXError::success);
    EXPECT_TRUE(fixture().waitForLine(QStringLiteral("text name Grace Kelly"), since));

    const auto search = find(QStringLiteral("AXTextField"), QStringLiteral("Search"));
    ASSERT_TRUE(search);
    since = fixture().mark();
    EXPECT_EQ(ax().setAttributeValue(search->element, QStringLiteral("AXFocused"), true), AXError::success);
    EXPECT_TRUE(fixture().waitForLine(QStringLiteral("focus search"), since));

    const auto banana = find(QStringLiteral("AXRow"), QStringLiteral("Banana"));
    ASSERT_TRUE(banana);
    since = fixture().mark();
    EXPECT_EQ(ax().setAttributeValue(banana->element, QStringLiteral("AXSelected"), true), AXError::success);
    EXPECT_TRUE(fixture().waitForLine(QStringLiteral("selection fruits Banana"), since));
    EXPECT_EQ(ax().copyAttributeValue(banana->element, QStringLiteral("AXSelected")).value, AXValue(true));

    const auto password = find(QStringLiteral("AXTextField"), QStringLiteral("Password"));
    ASSERT_TRUE(password);
    EXPECT_EQ(ax().setAttributeValue(password->element, QStringLiteral("AXValue"), QStringLiteral("s3cret")), AXError::success);
    EXPECT_FALSE(ax().copyAttributeValue(password->element, QStringLiteral("AXValue")).ok()) << "a password is never read";
    EXPECT_FALSE(ax().copyAttributeValue(password->element, QStringLiteral("AXSelectedText")).ok());

    // The selections of several fields with one request answer as they do one by one.
    ASSERT_EQ(ax().setAttributeValue(name->element, QStringLiteral("AXSelectedTextRange"), AXRange {6, 5}), AXError::success);
    const QList<AXElement> fields {name->element, search->element, password->element};
    const auto together = ax().copyAttributeValuesOfElements(fields, {QStringLiteral("AXSelectedText")});
    ASSERT_EQ(together.size(), fields.size());
    EXPECT_EQ(together[0].value.value(0), AXValue(QStringLiteral("Kelly")));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const auto alone = ax().copyAttributeValue(fields[i], QStringLiteral("AXSelectedText"));
        ASSERT_TRUE(together[i].ok()) << i;
        EXPECT_EQ(together[i].value.value(0).isError(), !alone.ok()) << i;
        if (alone.ok()) {
            EXPECT_EQ(together[i].value.value(0), alone.value) << i;
        }
    }

    // Read as the walk reads them (twice: the first read learns the roles), the fields' selections
    // come with their attributes for the request that follows; one Kavo changes after such a read
    // is read afresh.
    const QList<AXElement> named {name->element, search->element};
    const QString selectedText = QStringLiteral("AXSelectedText");
    for (int read = 0; read < 2; ++read)
        ax().copyAttributeValuesOfElements(named, OutlineWalk::walkAttributes(), OutlineWalk::walkHint());
    const auto followed = ax().copyAttributeValuesOfElements(named, {selectedText});
    ASSERT_EQ(followed.size(), named.size());
    EXPECT_EQ(followed[0].value.value(0), AXValue(QStringLiteral("Kelly")));
    EXPECT_EQ(followed[1].value.value(0), ax().copyAttributeValue(search->element, selectedText).value);
    ASSERT_EQ(ax().setAttributeValue(name->element, QStringLiteral("AXSelectedTextRange"), AXRange {0, 0}), AXError::success);
    ax().copyAttributeValuesOfElements(named, OutlineWalk::walkAttributes(), OutlineWalk::walkHint());
    ASSERT_EQ(ax().setAttributeValue(name->element, QStringLiteral("AXSelectedTextRange"), AXRange {0, 5}), AXError::success);
    EXPECT_EQ(ax().copyAttributeValue(name->element, selectedText).value, AXValue(QStringLiteral("Grace")));
}

TEST_F(AtspiAccessibilityTest, BoundsOfAWordOfTheFullName)
{
    const auto signedIn = find(QStringLiteral("AXStaticText"), QStringLiteral("Signed in as Ada Lovelace"));
    ASSERT_TRUE(signedIn);
    const auto advance = fixture().waitForLine(QStringLiteral("advance signedIn"));
    ASSERT_TRUE(advance);
    const double prefixAdvance = advance->section(u' ', 2, 2).toDouble();
    const double nameAdvance = advance->section(u' ', 3, 3).toDouble();

    const QString text = signedIn->value().string().value();
    const auto bounds = [&](const QString& word) {
        const qsizetype at = text.indexOf(word);
        const auto value = ax().copyParameterizedAttributeValue(signedIn->element, QStringLiteral("AXBoundsForRange"),
                                                                 AXRange {at, word.size()});
        EXPECT_TRUE(value.ok()) << qPrintable(word) << " " << qPrintable(toString(value.error));
        return value.value.rect().value_or(QRectF());
    };
    const QRectF line = bounds(QStringLiteral("S"));
    const QRectF name = bounds(QStringLiteral("Ada Lovelace"));
    const QRectF last = bounds(QStringLiteral("Lovelace"));
    EXPECT_TRUE(signedIn->frame()->contains(name)) << "the name lies inside its label";
    EXPECT_NEAR(name.left() - line.left(), prefixAdvance, 2.0);
    EXPECT_NEAR(name.width(), nameAdvance, 2.0);
    const QRectF first = bounds(QStringLiteral("Ada"));
    EXPECT_NEAR(first.left(), name.left(), 1.0);
    EXPECT_LT(first.right(), last.left()) << "a word's box ends before the blank that follows it";
    EXPECT_NEAR(last.right(), name.right(), 1.0);
    EXPECT_EQ(ax().copyParameterizedAttributeValue(signedIn->element, QStringLiteral("AXBoundsForRange"),
                                                   AXRange {0, text.size() + 5}).error,
              AXError::illegalArgument);
}

TEST_F(AtspiAccessibilityTest, BatchReadMarksMissingAttributesOnly)
{
    const auto save = find(QStringLiteral("AXButton"), QStringLiteral("Save"));
    ASSERT_TRUE(save);
    const auto values = ax().copyMultipleAttributeValues(
        save->element, {QStringLiteral("AXTitle"), QStringLiteral("AXPlaceholderValue"), QStringLiteral("AXNoSuchThing"),
                        QStringLiteral("AXRole")});
    ASSERT_TRUE(values.ok());
    ASSERT_EQ(values.value.size(), 4);
    EXPECT_EQ(values.value[0], AXValue(QStringLiteral("Save")));
    EXPECT_EQ(values.value[1].error(), AXError::noValue);
    EXPECT_EQ(values.value[2].error(), AXError::attributeUnsupported);
    EXPECT_EQ(values.value[3], AXValue(QStringLiteral("AXButton")));
    EXPECT_EQ(ax().copyAttributeValue(AXElement(), QStringLiteral("AXRole")).error, AXError::illegalArgument);
    EXPECT_EQ(ax().copyAttributeValue(ax().application(999999), QStringLiteral("AXWindows")).error, AXError::invalidElement);
}

TEST_F(AtspiAccessibilityTest, ElementAtAPoint)
{
    const auto save = find(QStringLiteral("AXButton"), QStringLiteral("Save"));
    ASSERT_TRUE(save && save->frame());
    const auto hit = ax().elementAtPosition(save->frame()->center());
    ASSERT_TRUE(hit.ok()) << qPrintable(toString(hit.error));
    EXPECT_EQ(hit.value, save->element);
    EXPECT_EQ(ax().pid(hit.value).value, qint32(fixture().pid()));

    EXPECT_EQ(ax().elementAtPosition(QPointF(1910, 1070)).error, AXError::noValue) << "no window there";

    const auto apple = find(QStringLiteral("AXRow"), QStringLiteral("Apple"));
    ASSERT_TRUE(apple && apple->frame());
    const auto row = ax().elementAtPosition(apple->frame()->center());
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(readElement(ax(), row.value).title(), QStringLiteral("Apple"));
}

TEST_F(AtspiAccessibilityTest, ElementAtAPointInAnOpenMenu)
{
    const int since = fixture().mark();
    fixture().send(QStringLiteral("open-menu Edit"));
    ASSERT_TRUE(fixture().waitForLine(QStringLiteral("menu-opened Edit"), since));
    std::optional<QRectF> copyFrame;
    ASSERT_TRUE(test::spinUntil([&] {
        const auto bar = ax().copyAttributeValue(app(), QStringLiteral("AXMenuBar"));
        if (!bar.ok())
            return false;
        for (const Read& read : walk(ax(), *bar.value.element()))
            if (read.title() == u"Copy" && read.frame())
                copyFrame = read.frame();
        return copyFrame.has_value();
    })) << "the open menu's items never got a frame";
    const auto hit = ax().elementAtPosition(copyFrame->center());
    ASSERT_TRUE(hit.ok()) << qPrintable(toString(hit.error));
    const Read item = readElement(ax(), hit.value);
    EXPECT_EQ(item.role(), QStringLiteral("AXMenuItem"));
    EXPECT_EQ(item.title(), QStringLiteral("Copy"));
    // Choosing the item works through the same element.
    EXPECT_EQ(ax().performAction(hit.value, QStringLiteral("AXPress")), AXError::success);
    EXPECT_TRUE(fixture().waitForLine(QStringLiteral("menu-triggered Copy"), since));
    fixture().send(QStringLiteral("close-menus"));
    EXPECT_TRUE(fixture().waitForLine(QStringLiteral("menu-closed Edit"), since));
}

} // namespace
} // namespace kavo

namespace kavo {
namespace {

// The logic counts text offsets in UTF-16 units; the bus should count code points, but Qt
// 6.4 counts UTF-16 units there too. A character outside the basic plane tells them apart.
TEST_F(AtspiAccessibilityTest, TextOffsetsBeyondTheBasicPlane)
{
    const auto search = find(QStringLiteral("AXTextField"), QStringLiteral("Search"));
    ASSERT_TRUE(search);
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F98B") + QStringLiteral("bc");
    ASSERT_EQ(ax().setAttributeValue(search->element, QStringLiteral("AXValue"), text), AXError::success);
    EXPECT_EQ(ax().copyAttributeValue(search->element, QStringLiteral("AXNumberOfCharacters")).value, AXValue(5));
    ASSERT_EQ(ax().setAttributeValue(search->element, QStringLiteral("AXSelectedTextRange"), AXRange {3, 2}),
              AXError::success);
    EXPECT_EQ(ax().copyAttributeValue(search->element, QStringLiteral("AXSelectedText")).value, AXValue(QStringLiteral("bc")));
    EXPECT_EQ(ax().copyAttributeValue(search->element, QStringLiteral("AXSelectedTextRange")).value, AXValue(AXRange {3, 2}));
    const auto a = ax().copyParameterizedAttributeValue(search->element, QStringLiteral("AXBoundsForRange"), AXRange {0, 1});
    const auto b = ax().copyParameterizedAttributeValue(search->element, QStringLiteral("AXBoundsForRange"), AXRange {3, 1});
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_GT(b.value.rect()->left(), a.value.rect()->right()) << "the butterfly lies between a and b";
    const auto bc = ax().copyParameterizedAttributeValue(search->element, QStringLiteral("AXBoundsForRange"), AXRange {3, 2});
    ASSERT_TRUE(bc.ok());
    EXPECT_EQ(bc.value.rect()->left(), b.value.rect()->left());
    EXPECT_GT(bc.value.rect()->width(), b.value.rect()->width());
}

} // namespace
} // namespace kavo

namespace kavo {
namespace {

TEST_F(AtspiAccessibilityTest, WindowsMoveSizeAndComeForwardThroughTheWindowManager)
{
    const AXElement main = window();
    EXPECT_TRUE(ax().isAttributeSettable(main, QStringLiteral("AXSize")).value);
    EXPECT_EQ(ax().copyAttributeValue(main, QStringLiteral("AXMain")).value, AXValue(true));
    EXPECT_EQ(ax().copyAttributeValue(main, QStringLiteral("AXFullScreen")).value, AXValue(false));
    EXPECT_EQ(ax().copyAttributeValue(app(), QStringLiteral("AXFrontmost")).value, AXValue(true));

    ASSERT_EQ(ax().setAttributeValue(main, QStringLiteral("AXSize"), QSizeF(900, 700)), AXError::success);
    EXPECT_TRUE(test::spinUntil([&] {
        const auto listed = s_desktop->windows().window(fixture().window());
        return listed && listed->bounds.size() == QSizeF(900, 700);
    })) << "the window list never showed the new size";
    ASSERT_EQ(ax().setAttributeValue(main, QStringLiteral("AXPosition"), QPointF(120, 90)), AXError::success);
    EXPECT_TRUE(test::spinUntil([&] {
        const auto listed = s_desktop->windows().window(fixture().window());
        return listed && listed->bounds.topLeft() == QPointF(120, 90);
    })) << "the window list never showed the new position";
    // The accessible frame follows the window.
    EXPECT_TRUE(test::spinUntil([&] { return readElement(ax(), main).frame() == QRectF(120, 90, 900, 700); }));

    EXPECT_EQ(ax().performAction(main, QStringLiteral("AXRaise")), AXError::success);
    EXPECT_EQ(ax().setAttributeValue(main, QStringLiteral("AXMain"), true), AXError::success);
    EXPECT_EQ(ax().setAttributeValue(app(), QStringLiteral("AXFrontmost"), true), AXError::success);
    EXPECT_EQ(ax().setAttributeValue(main, QStringLiteral("AXManualAccessibility"), true), AXError::attributeUnsupported);
}

TEST_F(AtspiAccessibilityTest, ElementsOfAnApplicationThatQuitFail)
{
    FixtureApp::Options options;
    options.title = QStringLiteral("Leaving");
    FixtureApp other(options);
    ASSERT_TRUE(other.start(&ax()));
    const AXElement leaving = ax().application(qint32(other.pid()));
    const auto windows = ax().copyAttributeValue(leaving, QStringLiteral("AXWindows"));
    ASSERT_TRUE(windows.ok());
    const AXElement window = windows.value.elements()->front();
    const auto title = ax().copyAttributeValue(window, QStringLiteral("AXTitle"));
    EXPECT_EQ(title.value, AXValue(QStringLiteral("Leaving"))) << qPrintable(describe(title.value));
    other.send(QStringLiteral("quit"));
    EXPECT_TRUE(test::spinUntil([&] {
        const AXError error = ax().copyAttributeValue(window, QStringLiteral("AXTitle")).error;
        return error == AXError::invalidElement;
    })) << "a window of a gone application still answers: "
        << qPrintable(toString(ax().copyAttributeValue(window, QStringLiteral("AXTitle")).error));
    EXPECT_FALSE(ax().copyMultipleAttributeValues(window, walkAttributes).ok());
    // Its window's objects can be gone a moment before the application leaves the bus; a call
    // it takes in that moment ends without an answer.
    EXPECT_TRUE(test::spinUntil([&] {
        return ax().copyAttributeValue(leaving, QStringLiteral("AXWindows")).error == AXError::invalidElement;
    })) << qPrintable(toString(ax().copyAttributeValue(leaving, QStringLiteral("AXWindows")).error));
}

TEST_F(AtspiAccessibilityTest, AProgramWithoutAccessibilityIsToldFromOneThatIsGone)
{
    // A program that runs and never joins the accessibility bus, as an xterm.
    QProcess silent;
    silent.start(QStringLiteral("cat"), {});
    ASSERT_TRUE(silent.waitForStarted());
    const AXElement app = ax().application(qint32(silent.processId()));
    EXPECT_EQ(ax().copyAttributeValue(app, QStringLiteral("AXWindows")).error, AXError::notImplemented);
    silent.kill();
    ASSERT_TRUE(silent.waitForFinished());
    EXPECT_EQ(ax().copyAttributeValue(app, QStringLiteral("AXWindows")).error, AXError::invalidElement);
}

TEST_F(AtspiAccessibilityTest, FocusParentAndRoleDescription)
{
    const auto notes = find(QStringLiteral("AXTextArea"), QStringLiteral("Notes"));
    ASSERT_TRUE(notes);
    ASSERT_EQ(ax().setAttributeValue(notes->element, QStringLiteral("AXFocused"), true), AXError::success);
    EXPECT_TRUE(test::spinUntil([&] {
        const auto focused = ax().copyAttributeValue(app(), QStringLiteral("AXFocusedUIElement"));
        return focused.ok() && *focused.value.element() == notes->element;
    })) << "the application's focused element is not the text area";
    EXPECT_EQ(ax().copyAttributeValue(notes->element, QStringLiteral("AXFocused")).value, AXValue(true));

    const auto parent = ax().copyAttributeValue(notes->element, QStringLiteral("AXParent"));
    ASSERT_TRUE(parent.ok());
    const Read group = readElement(ax(), *parent.value.element());
    EXPECT_EQ(group.role(), QStringLiteral("AXGroup"));
    EXPECT_EQ(group.title(), QStringLiteral("Account"));
    // Up from a window is the application.
    const auto top = ax().copyAttributeValue(window(), QStringLiteral("AXParent"));
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(*top.value.element(), app());
    EXPECT_EQ(readElement(ax(), *top.value.element()).role(), QStringLiteral("AXApplication"));

    const auto description = ax().copyAttributeValue(notes->element, QStringLiteral("AXRoleDescription"));
    ASSERT_TRUE(description.ok());
    EXPECT_FALSE(description.value.string().value_or(QString()).isEmpty());
}

} // namespace
} // namespace kavo
