#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/OutlineText.h"

#include "Kavo/platform/WindowLevel.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWindowServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo {

using test::FakeAccessibility;
using test::FakeElement;
using test::FakeWindowServer;

namespace {

constexpr qint32 appPid = 42;
constexpr std::uint32_t sharedNumber = 7;
const QRectF windowFrame(0, 0, 1000, 800);
const QString locationSeparator = QStringLiteral(" \u2014 ");

std::string utf8(const QString& text) { return text.toStdString(); }

FakeElement button(QString title, QRectF frame = QRectF(10, 10, 80, 20))
{
    return {.role = QStringLiteral("AXButton"), .title = std::move(title), .frame = frame, .actions = {QStringLiteral("AXPress")}};
}

FakeElement text(QString value, QRectF frame = QRectF(10, 40, 200, 20))
{
    return {.role = QStringLiteral("AXStaticText"), .value = std::move(value), .frame = frame};
}

FakeElement group(std::vector<FakeElement> children, std::optional<QString> title = std::nullopt)
{
    return {.role = QStringLiteral("AXGroup"), .title = std::move(title), .frame = QRectF(0, 0, 1000, 100), .children = std::move(children)};
}

// One application with the shared window and whatever else a test puts beside it.
struct Desk {
    FakeAccessibility ax;
    FakeWindowServer windows;

    explicit Desk(std::vector<FakeElement> content, QString title = QStringLiteral("Doc"), FakeElement app = {},
                  std::vector<FakeElement> beside = {})
    {
        app.children = std::move(beside);
        app.children.push_back(FakeElement{.id = QStringLiteral("window"),
                                           .role = QStringLiteral("AXWindow"),
                                           .title = title,
                                           .frame = windowFrame,
                                           .children = std::move(content)});
        ax.addApplication(appPid, std::move(app));
        windows.setWindows({WindowInfo{.number = sharedNumber, .ownerPID = appPid, .bounds = windowFrame, .name = title,
                                       .onScreen = true}});
    }

    std::optional<OutlineSnapshot> read(bool includeMenuBar = true,
                                        const IdentityDetector& identity = IdentityDetector(std::nullopt))
    {
        AccessibilityOutline reader(ax, windows, appPid, sharedNumber, identity);
        return reader.read(includeMenuBar);
    }

    // The target rows without the scroll-area line.
    QStringList rows(bool includeMenuBar = true)
    {
        const auto snapshot = read(includeMenuBar);
        if (!snapshot)
            return {QStringLiteral("<no snapshot>")};
        return snapshot->outline.split(u'\n').mid(1);
    }
};

// A row up to its location phrase.
QString head(const QString& row) { return row.section(locationSeparator, 0, 0); }

QStringList heads(const QStringList& rows)
{
    QStringList result;
    for (const QString& row : rows)
        result.append(head(row));
    return result;
}

} // namespace

TEST(OutlineWalk, WhichElementsBecomeTargets)
{
    Desk desk({
        {.role = QStringLiteral("AXStaticText"), .value = QStringLiteral("Pressable"), .frame = QRectF(10, 10, 80, 20),
         .actions = {QStringLiteral("AXPress")}},
        text(QStringLiteral("Just text")),
        {.role = QStringLiteral("AXPopUpButton"), .title = QStringLiteral("Size"), .frame = QRectF(10, 70, 80, 20),
         .children = {{.role = QStringLiteral("AXMenu"),
                       .children = {{.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Small"),
                                     .frame = QRectF(10, 90, 80, 20)}}}}},
        {.role = QStringLiteral("AXButton"), .subrole = QStringLiteral("AXCloseButton"), .frame = QRectF(0, 0, 12, 12),
         .children = {button(QStringLiteral("Inside close"))}},
        {.role = QStringLiteral("AXButton"), .subrole = QStringLiteral("AXFullScreenButton"), .frame = QRectF(40, 0, 12, 12)},
        {.role = QStringLiteral("AXGroup"), .title = QStringLiteral("Thin"), .frame = QRectF(10, 100, 1.5, 50),
         .actions = {QStringLiteral("AXPress")}, .children = {button(QStringLiteral("Child of thin"), QRectF(10, 100, 60, 20))}},
        {.role = QStringLiteral("AXButton"), .title = QStringLiteral("No frame")},
    });

    const auto snapshot = desk.read();

    ASSERT_TRUE(snapshot);
    EXPECT_EQ(heads(snapshot->outline.split(u'\n').mid(1)),
              (QStringList{"  [ref_1] button \"Pressable\"", "  [ref_2] combobox \"Size\" options=[\"Small\"]",
                           "  [ref_3] button \"Child of thin\" in \"Thin\""}));
    EXPECT_EQ(utf8(snapshot->text), "Pressable\nJust text\nSize\nChild of thin")
        << "a pressable static text is noted once; a pop-up's menu is not walked";
}

TEST(OutlineWalk, ActionsAreAskedOnlyWhereTheyDecide)
{
    Desk desk({button(QStringLiteral("A")), text(QStringLiteral("B")),
               {.role = QStringLiteral("AXImage"), .frame = QRectF(0, 0, 1, 1)},
               {.role = QStringLiteral("AXCheckBox"), .title = QStringLiteral("C"), .frame = QRectF(10, 60, 20, 20)}});
    desk.ax.resetCalls();

    ASSERT_TRUE(desk.read());

    // The window and the static text; the image is too small to be a target.
    EXPECT_EQ(desk.ax.calls(FakeAccessibility::Method::copyActionNames), 2);
}

TEST(OutlineWalk, NamingRules)
{
    struct Case {
        const char* what;
        FakeElement element;
        QString expected; // the row up to its location
        QString windowTitle = QStringLiteral("Doc");
        std::vector<FakeElement> extra{};
    };
    const QRectF frame(10, 10, 200, 20);
    const auto field = [&](std::optional<QString> title, QHash<QString, AXValue> attributes = {}) {
        return FakeElement{.role = QStringLiteral("AXTextArea"), .title = std::move(title), .frame = frame,
                           .attributes = std::move(attributes)};
    };
    const std::vector<Case> cases{
        {"the title", button(QStringLiteral("Save")), "button \"Save\""},
        {"the description without a title",
         {.role = QStringLiteral("AXButton"), .description = QStringLiteral("Close tab"), .frame = frame},
         "button \"Close tab\""},
        {"an empty title gives way to the description",
         {.role = QStringLiteral("AXButton"), .title = QString(), .description = QStringLiteral("Back"), .frame = frame},
         "button \"Back\""},
        {"an editor without a text model, named after the document",
         field(QStringLiteral("The editor is not accessible at this time")), "textbox \"app.js editor\"",
         QStringLiteral("\u25CF app.js \u2014 kavo")},
        {"an editor in a window whose title names no document", field(QStringLiteral("Editor content")),
         "textbox \"code editor\"", QStringLiteral("app.js")},
        {"a file path shows as its file name", button(QStringLiteral("/Users/ada/report.txt")), "button \"report.txt\""},
        {"a single slash stays", button(QStringLiteral("/")), "button \"/\""},
        {"a path of one piece stays", button(QStringLiteral("/tmp")), "button \"/tmp\""},
        {"a path with a line break stays", button(QStringLiteral("/a/b\nc")), "button \"/a/b\\nc\""},
        {"the title element's value",
         {.role = QStringLiteral("AXTextField"), .frame = frame, .links = {{QStringLiteral("AXTitleUIElement"), QStringLiteral("caption")}}},
         "textbox \"Email\"",
         QStringLiteral("Doc"),
         {{.id = QStringLiteral("caption"), .role = QStringLiteral("AXStaticText"), .value = QStringLiteral("Email")}}},
        {"the placeholder", field(std::nullopt, {{QStringLiteral("AXPlaceholderValue"), QStringLiteral("Notes")}}),
         "textbox \"Notes\""},
        {"a button's texts below it",
         {.role = QStringLiteral("AXButton"), .frame = frame,
          .children = {{.role = QStringLiteral("AXImage"), .title = QStringLiteral("icon")}, text(QStringLiteral("Send"))}},
         "button \"icon · Send\""},
        {"a pressable cell's texts",
         {.role = QStringLiteral("AXCell"), .title = QString(), .frame = frame, .actions = {QStringLiteral("AXPress")},
          .children = {text(QStringLiteral("42"))}},
         "cell \"42\""},
        {"the help text",
         {.role = QStringLiteral("AXSlider"), .frame = frame, .attributes = {{QStringLiteral("AXHelp"), QStringLiteral("Volume")}}},
         "slider \"Volume\""},
        {"a text field's role description",
         {.role = QStringLiteral("AXTextField"), .frame = frame,
          .attributes = {{QStringLiteral("AXRoleDescription"), QStringLiteral("text field")}}},
         "textbox \"text field\""},
        {"nothing to name it by", {.role = QStringLiteral("AXTextField"), .frame = frame}, "textbox"},
        {"a link's texts, through the groups below it",
         {.role = QStringLiteral("AXLink"), .frame = frame,
          .children = {{.role = QStringLiteral("AXGroup"), .children = {text(QStringLiteral("More"))}}}},
         "link \"More\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FakeElement> content{c.element};
        content.insert(content.end(), c.extra.begin(), c.extra.end());
        Desk desk(content, c.windowTitle);
        const QStringList rows = desk.rows(false);
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(utf8(head(rows.first())), utf8("  [ref_1] " + c.expected));
    }
}

TEST(OutlineWalk, ScopeRules)
{
    struct Case {
        const char* what;
        FakeElement element;
        QString expected;
    };
    const std::vector<Case> cases{
        {"a titled group", group({button(QStringLiteral("Go"))}, QStringLiteral("Actions")), "button \"Go\" in \"Actions\""},
        {"a group known by its description",
         {.role = QStringLiteral("AXGroup"), .description = QStringLiteral("Sidebar"), .children = {button(QStringLiteral("Go"))}},
         "button \"Go\" in \"Sidebar\""},
        {"an empty title is not replaced by the description",
         {.role = QStringLiteral("AXTabGroup"), .title = QString(), .description = QStringLiteral("Tabs"),
          .children = {button(QStringLiteral("Go"))}},
         "button \"Go\""},
        {"the scope passes through elements that set none",
         group({{.role = QStringLiteral("AXList"), .children = {button(QStringLiteral("Go"))}}}, QStringLiteral("Panel")),
         "button \"Go\" in \"Panel\""},
        {"the nearest group decides",
         group({{.role = QStringLiteral("AXSplitGroup"), .title = QStringLiteral("Inner"), .children = {button(QStringLiteral("Go"))}}},
               QStringLiteral("Outer")),
         "button \"Go\" in \"Inner\""},
        {"a button named like its group has no scope part", group({button(QStringLiteral("Share"))}, QStringLiteral("Share")),
         "button \"Share\""},
        {"a cell's summary scopes what it holds",
         {.role = QStringLiteral("AXCell"), .children = {text(QStringLiteral("Ada")), button(QStringLiteral("Edit"))}},
         "button \"Edit\" in \"Ada · Edit\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desk desk({c.element});
        const QStringList rows = desk.rows(false);
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(utf8(head(rows.first())), utf8("  [ref_1] " + c.expected));
    }
}

TEST(OutlineWalk, ARowSummaryIsBounded)
{
    // 50 texts of 2 characters: the summary stops after 40 elements (the row and 39 texts).
    std::vector<FakeElement> texts;
    for (int i = 10; i < 60; ++i)
        texts.push_back({.role = QStringLiteral("AXStaticText"), .value = QString::number(i)});
    Desk wide({{.role = QStringLiteral("AXRow"), .frame = QRectF(0, 0, 500, 20), .children = texts}});
    QStringList expected;
    for (int i = 10; i < 49; ++i)
        expected.append(QString::number(i));
    // 39 parts joined by blanks are 116 characters, still under 120: the count stops it; the
    // summary is then cut to 120 characters.
    EXPECT_EQ(utf8(head(wide.rows(false).first())),
              utf8("  [ref_1] row \"" + expected.join(QStringLiteral(" \u00B7 ")).left(120) + "\""));

    // Texts 7 levels down are not reached.
    FakeElement deep = text(QStringLiteral("deep"));
    for (int level = 0; level < 6; ++level)
        deep = {.role = QStringLiteral("AXGroup"), .children = {deep}};
    Desk tall({{.role = QStringLiteral("AXRow"), .frame = QRectF(0, 0, 500, 20), .children = {text(QStringLiteral("near")), deep}}});
    EXPECT_EQ(utf8(head(tall.rows(false).first())), "  [ref_1] row \"near\"");

    // The summary stops taking parts once they reach 120 characters, and is cut to 120.
    Desk longTexts({{.role = QStringLiteral("AXRow"), .frame = QRectF(0, 0, 500, 20),
                     .children = {text(QString(100, u'a')), text(QString(30, u'b')), text(QStringLiteral("never"))}}});
    EXPECT_EQ(utf8(head(longTexts.rows(false).first())),
              utf8("  [ref_1] row \"" + QString(100, u'a') + " \u00B7 " + QString(17, u'b') + "\""));
}

TEST(OutlineWalk, ElementLimitStopsTheWalkButNotTheMenuBar)
{
    std::vector<FakeElement> buttons;
    for (int i = 0; i < 5000; ++i)
        buttons.push_back(button(QStringLiteral("b%1").arg(i)));
    FakeElement menuBar{.id = QStringLiteral("bar"),
                        .role = QStringLiteral("AXMenuBar"),
                        .children = {{.title = QStringLiteral("System"), .frame = QRectF(0, -24, 30, 24)},
                                     {.title = QStringLiteral("File"), .frame = QRectF(40, -24, 30, 24)}}};
    Desk desk(buttons, QStringLiteral("Doc"), {.links = {{QStringLiteral("AXMenuBar"), QStringLiteral("bar")}}}, {menuBar});

    const auto snapshot = desk.read();

    ASSERT_TRUE(snapshot);
    // The window is the first of the 4000 elements visited.
    EXPECT_EQ(snapshot->elements, 4000);
    EXPECT_EQ(utf8(head(snapshot->targets.at("ref_3999").label)), "button \"b3998\"");
    EXPECT_EQ(snapshot->targets.at("ref_4000").role, "menubaritem");
}

TEST(OutlineWalk, DepthLimitStopsAtSixtyLevels)
{
    // A group at each depth n holds a button "b<n+1>" at the depth below it.
    FakeElement chain = button(QStringLiteral("b71"));
    for (int level = 69; level >= 1; --level)
        chain = {.role = QStringLiteral("AXGroup"), .children = {button(QStringLiteral("b%1").arg(level + 1)), chain}};
    Desk desk({chain});

    const auto snapshot = desk.read(false);

    ASSERT_TRUE(snapshot);
    // The window is depth 0; the last button visited lies at depth 59.
    EXPECT_EQ(snapshot->elements, 58);
    EXPECT_TRUE(snapshot->outline.endsWith(QStringLiteral("  [ref_58] button \"b59\"") + locationSeparator
                                           + QStringLiteral("visible at (50,20) window points")));
}

TEST(OutlineWalk, AWideAndDeepTreeIsWalkedDepthFirstWhateverIsReadAhead)
{
    // More sections than one request reads, and below them more elements than one request of a
    // level reads: some groups have only their first children read ahead.
    std::vector<FakeElement> sections;
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        std::vector<FakeElement> inner;
        for (int j = 0; j < 5; ++j) {
            inner.push_back(group({button(QStringLiteral("%1.%2").arg(i).arg(j))}));
            expected.append(QStringLiteral("button \"%1.%2\"").arg(i).arg(j));
        }
        sections.push_back(group({group(std::move(inner)), button(QString::number(i))}));
        expected.append(QStringLiteral("button \"%1\"").arg(i));
    }
    Desk desk(std::move(sections));

    const auto snapshot = desk.read(false);

    ASSERT_TRUE(snapshot);
    QStringList labels;
    for (int k = 1; k <= snapshot->elements; ++k)
        labels.append(head(snapshot->targets.at(QStringLiteral("ref_%1").arg(k)).label));
    EXPECT_EQ(labels, expected);
}

TEST(OutlineWalk, TheVisibleTextStopsAfterSixThousandCharacters)
{
    std::vector<FakeElement> lines;
    for (int i = 0; i < 100; ++i)
        lines.push_back(text(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')) + QString(97, u'x')));
    Desk desk(lines);

    const auto snapshot = desk.read();

    ASSERT_TRUE(snapshot);
    const QStringList taken = snapshot->text.split(u'\n');
    // 59 lines make 5959 characters with their line breaks; the 60th crosses 6000 and is taken whole.
    ASSERT_EQ(taken.size(), 60);
    EXPECT_EQ(taken.last().size(), 100);
    EXPECT_TRUE(taken.last().startsWith(QStringLiteral("059")));
}

TEST(OutlineWalk, TheVisibleTextChannel)
{
    Desk desk({
        text(QStringLiteral("  Hello \n")),
        text(QStringLiteral("Hello")),
        text(QStringLiteral("World")),
        text(QStringLiteral("Hello")),
        text(QStringLiteral("   ")),
        // A paragraph of a web page with a link inside: the link's mark is no text.
        text(QStringLiteral("Read the \uFFFC guide")),
        {.role = QStringLiteral("AXTextField"), .title = QStringLiteral("Query"), .value = QStringLiteral("kiwi pie"),
         .frame = QRectF(10, 10, 200, 20), .attributes = {{QStringLiteral("AXSelectedText"), QStringLiteral("kiwi")}}},
        {.role = QStringLiteral("AXTextField"), .subrole = QStringLiteral("AXSecureTextField"), .title = QStringLiteral("Password"),
         .frame = QRectF(10, 40, 200, 20), .attributes = {{QStringLiteral("AXSelectedText"), QStringLiteral("secret")}}},
        {.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Undo"), .frame = QRectF(10, 70, 200, 20)},
        button(QString()),
    });

    const auto snapshot = desk.read();

    ASSERT_TRUE(snapshot);
    EXPECT_EQ(utf8(snapshot->text),
              "Hello\nWorld\nHello\nRead the  guide\nSelected text: kiwi\nQuery\nPassword");
    const QStringList rows = snapshot->outline.split(u'\n');
    EXPECT_EQ(utf8(head(rows[1])), "  [ref_1] textbox \"Query\" selected value=\"kiwi pie\"");
    EXPECT_EQ(utf8(head(rows[2])), "  [ref_2] textbox \"Password\" secure");
}

TEST(OutlineWalk, OpenMenuFramesComeFromTheWindowList)
{
    const QRectF near(1000, 500, 800, 600);
    const auto popup = [](std::uint32_t number, QRectF bounds, qint64 owner = appPid, int layer = WindowLevel::popUpMenu) {
        return WindowInfo{.number = number, .ownerPID = owner, .bounds = bounds, .layer = layer, .name = QString(), .onScreen = true};
    };
    FakeWindowServer windows;
    windows.setWindows({
        popup(1, QRectF(1100, 600, 200, 300)),
        popup(2, QRectF(1100, 600, 200, 300), 99),                    // another application's
        popup(3, QRectF(1100, 600, 200, 300), appPid, WindowLevel::normal), // a normal window
        popup(4, QRectF(1100, 600, 20, 300)),                          // too narrow
        popup(5, QRectF(1100, 600, 200, 20)),                          // too low
        popup(6, QRectF(300, 600, 299, 100)),                           // too far left
        popup(7, QRectF(500, 1500, 200, 100)),                          // touches the 400-point margin
        popup(8, QRectF(501, 101, 200, 100)),                           // overlaps the margin
    });
    EXPECT_EQ(AccessibilityOutline::openMenus(windows, appPid, near), (QList<QRectF>{QRectF(1100, 600, 200, 300), QRectF(501, 101, 200, 100)}));
}

TEST(OutlineWalk, AMenuOneElementWithItsMenuBarItemIsReadFromTheItem)
{
    // GTK 3: the menu opened from the menu bar is the bar item itself, with the bar item's frame;
    // its items lie in the pop-up.
    const QRectF menuFrame(200, 100, 150, 60);
    FakeElement bar{.role = QStringLiteral("AXMenuBar"),
                    .frame = QRectF(0, 0, 400, 20),
                    .children = {{.id = QStringLiteral("file"),
                                  .role = QStringLiteral("AXMenuBarItem"),
                                  .title = QStringLiteral("File"),
                                  .frame = QRectF(200, 0, 40, 20),
                                  .children = {{.id = QStringLiteral("open"),
                                                .role = QStringLiteral("AXMenuItem"),
                                                .title = QStringLiteral("Open"),
                                                .frame = QRectF(200, 100, 150, 30)},
                                               {.role = QStringLiteral("AXMenuItem"),
                                                .title = QStringLiteral("Close"),
                                                .frame = QRectF(200, 130, 150, 30)}}}}};
    Desk desk({bar, button(QStringLiteral("Save"))});
    desk.windows.setWindows({desk.windows.window(sharedNumber).value(),
                             WindowInfo{.number = 8, .ownerPID = appPid, .bounds = menuFrame, .layer = WindowLevel::popUpMenu, .name = QString(), .onScreen = true}});
    desk.ax.setElementAtPosition([&](QPointF point) {
        return menuFrame.contains(point) ? AXResult<AXElement>::success(desk.ax.element("open"))
                                         : AXResult<AXElement>::failure(AXError::noValue);
    });

    const QStringList rows = desk.rows();
    EXPECT_TRUE(rows.contains(QStringLiteral("  [ref_2] menuitem \"Open\" in \"open menu\" \u2014 visible at (275,115) window points")))
        << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("  [ref_3] menuitem \"Close\" in \"open menu\" \u2014 visible at (275,145) window points")))
        << rows.join(u'\n').toStdString();
    EXPECT_FALSE(rows.join(u'\n').contains(QStringLiteral("\"File\" in \"open menu\""))) << "the bar item is no menu item";
}

TEST(OutlineWalk, OpenMenusAreWalkedOnceWithTheirOwnScopeAndClip)
{
    const QRectF menuFrame(200, 100, 150, 90);
    FakeElement menu{.id = QStringLiteral("menu"),
                     .role = QStringLiteral("AXMenu"),
                     .frame = menuFrame,
                     .children = {{.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Open"), .frame = QRectF(200, 100, 150, 30)},
                                  {.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Close"), .frame = QRectF(200, 130, 150, 30)},
                                  {.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Hidden"), .frame = QRectF(200, 190, 150, 30)}}};
    Desk desk({button(QStringLiteral("Save"))}, QStringLiteral("Doc"), {}, {menu});
    desk.windows.setWindows({desk.windows.window(sharedNumber).value(),
                             WindowInfo{.number = 8, .ownerPID = appPid, .bounds = menuFrame, .layer = WindowLevel::popUpMenu, .name = QString(), .onScreen = true}});

    const auto snapshot = desk.read();

    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->outline.split(u'\n').mid(1),
              (QStringList{"  [ref_1] button \"Save\" \u2014 visible at (50,20) window points",
                           "  [ref_2] menuitem \"Open\" in \"open menu\" \u2014 visible at (275,115) window points",
                           "  [ref_3] menuitem \"Close\" in \"open menu\" \u2014 visible at (275,145) window points",
                           "  [ref_4] menuitem \"Hidden\" in \"open menu\" \u2014 offscreen-below (scroll to reveal)"}));
    EXPECT_EQ(utf8(snapshot->text), "Save") << "menu items add no text";

    // The same menu reached through the window's own tree is not walked a second time.
    desk.ax.add(desk.ax.element("window"), {.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Open"),
                                            .frame = QRectF(200, 100, 150, 30)});
    desk.ax.resetCalls();
    const auto again = desk.read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->elements, 2);
    EXPECT_EQ(desk.ax.calls(FakeAccessibility::Method::elementAtPosition), 0);
}

TEST(OutlineWalk, OpenMenusThatCannotBeReachedAreLeftOut)
{
    const QRectF menuFrame(200, 100, 150, 90);
    struct Case {
        const char* what;
        std::function<void(FakeAccessibility&)> arrange;
    };
    const std::vector<Case> cases{
        {"nothing accessible at the probe point",
         [](FakeAccessibility& ax) {
             ax.setElementAtPosition([](QPointF) { return AXResult<AXElement>::failure(AXError::noValue); });
         }},
        {"no menu above the element that was hit",
         [](FakeAccessibility& ax) { ax.setAttribute(ax.element("menu"), QStringLiteral("AXRole"), QStringLiteral("AXList")); }},
        {"a parent chain that loops",
         [](FakeAccessibility& ax) {
             const AXElement item = ax.element("item");
             ax.setAttribute(item, QStringLiteral("AXParent"), item);
         }},
        {"a menu of another process",
         [](FakeAccessibility& ax) {
             ax.addApplication(99, {.children = {{.id = QStringLiteral("foreign"), .role = QStringLiteral("AXMenu"),
                                                                          .frame = QRectF(200, 100, 150, 90),
                                                                          .children = {{.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Theirs"),
                                                                                        .frame = QRectF(200, 100, 150, 90)}}}}});
             const AXElement foreign = ax.element("foreign");
             ax.setElementAtPosition([foreign](QPointF) { return AXResult<AXElement>::success(foreign); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeElement menu{.id = QStringLiteral("menu"),
                         .role = QStringLiteral("AXMenu"),
                         .frame = menuFrame,
                         .children = {{.id = QStringLiteral("item"), .role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Open"),
                                       .frame = menuFrame}}};
        Desk desk({button(QStringLiteral("Save"))}, QStringLiteral("Doc"), {}, {menu});
        desk.windows.setWindows({desk.windows.window(sharedNumber).value(),
                                 WindowInfo{.number = 8, .ownerPID = appPid, .bounds = menuFrame, .layer = WindowLevel::popUpMenu, .name = QString(), .onScreen = true}});
        c.arrange(desk.ax);
        desk.ax.resetCalls();

        const auto snapshot = desk.read();

        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->elements, 1);
        EXPECT_LE(desk.ax.calls(FakeAccessibility::Method::copyAttributeValue), 200) << "the climb is bounded";
    }
}

TEST(OutlineWalk, MenuBarOutsideTheWindowLosesItsSystemMenu)
{
    FakeElement menuBar{.id = QStringLiteral("bar"),
                        .role = QStringLiteral("AXMenuBar"),
                        .frame = QRectF(0, -30, 1920, 24),
                        .children = {{.role = QStringLiteral("AXMenuBarItem"), .title = QStringLiteral("System"), .frame = QRectF(0, -30, 30, 24)},
                                     {.role = QStringLiteral("AXMenuBarItem"), .title = QString(300, u'L'), .frame = QRectF(-200, -30, 100, 24)},
                                     {.role = QStringLiteral("AXMenuBarItem"), .title = QString(), .frame = QRectF(40, -30, 30, 24)},
                                     {.role = QStringLiteral("AXMenuBarItem"), .title = QStringLiteral("No frame")},
                                     {.role = QStringLiteral("AXMenuBarItem"), .title = QStringLiteral("Help"), .frame = QRectF(80, -30, 40, 24)}}};
    Desk desk({button(QStringLiteral("Save"))}, QStringLiteral("Doc"), {.links = {{QStringLiteral("AXMenuBar"), QStringLiteral("bar")}}}, {menuBar});

    const auto snapshot = desk.read();

    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->outline.split(u'\n').mid(2),
              (QStringList{"  [ref_2] menubaritem \"" + QString(300, u'L') + "\" in \"menu bar\" \u2014 visible at (-150,-18) menu bar",
                           "  [ref_3] menubaritem \"Help\" in \"menu bar\" \u2014 visible at (100,-18) menu bar"}));
    // The target's label is cut like every other target's.
    EXPECT_EQ(snapshot->targets.at("ref_2").label, "menubaritem \"" + QString(80, u'L') + "\"");
    EXPECT_EQ(utf8(snapshot->text), "Save");

    const auto withoutBar = desk.read(false);
    ASSERT_TRUE(withoutBar);
    EXPECT_EQ(withoutBar->elements, 1);
}

// A title as long as another program cares to make it is cut in the row and in the label.
TEST(OutlineWalk, AHugeMenuBarTitleIsCut)
{
    const QString title = QString(200000, u'M');
    FakeElement menuBar{.role = QStringLiteral("AXMenuBar"),
                        .frame = QRectF(0, 0, 400, 24),
                        .children = {{.role = QStringLiteral("AXMenuBarItem"), .title = title, .frame = QRectF(0, 0, 40, 24)}}};
    Desk desk({menuBar});

    const auto snapshot = desk.read();

    ASSERT_TRUE(snapshot);
    const QString row = snapshot->outline.split(u'\n').value(1);
    EXPECT_EQ(row, "  [ref_1] menubaritem \"" + QString(OutlineText::menuBarTitleCharacters, u'M')
                       + "\" in \"menu bar\" \u2014 visible at (20,12) menu bar");
    EXPECT_EQ(snapshot->targets.at("ref_1").label, "menubaritem \"" + QString(80, u'M') + "\"");
}

TEST(OutlineWalk, MenuBarInsideTheWindowKeepsItsFirstItem)
{
    // As toolkits on Linux lay it out: the menu bar is the window's first child.
    FakeElement menuBar{.role = QStringLiteral("AXMenuBar"),
                        .frame = QRectF(0, 0, 1000, 24),
                        .children = {{.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("File"), .frame = QRectF(0, 0, 40, 24),
                                      .children = {{.role = QStringLiteral("AXMenu"),
                                                    .children = {{.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("New"),
                                                                  .frame = QRectF(0, 24, 100, 24)}}}}},
                                     {.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Edit"), .frame = QRectF(40, 0, 40, 24)}}};
    Desk desk({menuBar, button(QStringLiteral("Save"), QRectF(10, 40, 80, 20))});

    EXPECT_EQ(desk.rows(), (QStringList{"  [ref_1] button \"Save\" \u2014 visible at (50,50) window points",
                                        "  [ref_2] menubaritem \"File\" in \"menu bar\" \u2014 visible at (20,12) menu bar",
                                        "  [ref_3] menubaritem \"Edit\" in \"menu bar\" \u2014 visible at (60,12) menu bar"}));
    EXPECT_EQ(desk.rows(false), (QStringList{"  [ref_1] button \"Save\" \u2014 visible at (50,50) window points"}));
}

TEST(OutlineWalk, TheMenuBarOfAnotherWindowIsNotThisWindows)
{
    Desk desk({button(QStringLiteral("Save"))}, QStringLiteral("Doc"), {.links = {{QStringLiteral("AXMenuBar"), QStringLiteral("bar")}}},
              {{.role = QStringLiteral("AXWindow"),
                .title = QStringLiteral("Other"),
                .frame = QRectF(1200, 0, 500, 400),
                .children = {{.id = QStringLiteral("bar"),
                              .role = QStringLiteral("AXMenuBar"),
                              .frame = QRectF(1200, 0, 500, 24),
                              .children = {{.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("File"),
                                            .frame = QRectF(1200, 0, 40, 24)}}}}}});

    EXPECT_EQ(heads(desk.rows()), (QStringList{"  [ref_1] button \"Save\""}));
}

TEST(OutlineWalk, ScrollAreaRegions)
{
    const auto area = [](double position, double contentHeight, QString bar = QStringLiteral("AXVerticalScrollBar")) {
        return FakeElement{.role = QStringLiteral("AXScrollArea"),
                           .frame = QRectF(0, 100, 400, 300),
                           .links = {{bar, QStringLiteral("bar")}},
                           .listLinks = {{QStringLiteral("AXContents"), {QStringLiteral("content")}}},
                           .children = {{.id = QStringLiteral("content"), .role = QStringLiteral("AXGroup"),
                                         .frame = QRectF(0, 100, 400 + (contentHeight - 300), contentHeight)},
                                        {.id = QStringLiteral("bar"), .role = QStringLiteral("AXScrollBar"), .value = position}}};
    };
    struct Case {
        const char* what;
        FakeElement element;
        QString regions;
    };
    const QString panel = QStringLiteral("{\"kind\":\"panel\",\"remainingPixels\":%1,\"wheelAt\":{\"x\":200,\"y\":250}}");
    const std::vector<Case> cases{
        {"at the start with 500 points below", area(0, 800),
         panel.arg("{\"down\":500,\"left\":0,\"right\":0,\"up\":0}")},
        {"halves away from zero", area(0.5, 301),
         panel.arg("{\"down\":1,\"left\":0,\"right\":0,\"up\":1}")},
        {"horizontally", area(0.5, 500, QStringLiteral("AXHorizontalScrollBar")),
         panel.arg("{\"down\":0,\"left\":100,\"right\":100,\"up\":0}")},
        {"content smaller than the area adds nothing", area(0.5, 200), ""},
        {"a bar whose position is no number adds nothing",
         {.role = QStringLiteral("AXScrollArea"), .frame = QRectF(0, 100, 400, 300),
          .links = {{QStringLiteral("AXVerticalScrollBar"), QStringLiteral("bar")}},
          .children = {{.id = QStringLiteral("bar"), .role = QStringLiteral("AXScrollBar"), .value = QStringLiteral("half")}}},
         ""},
        {"no contents: the area's own frame, so no overflow",
         {.role = QStringLiteral("AXScrollArea"), .frame = QRectF(0, 100, 400, 300),
          .links = {{QStringLiteral("AXVerticalScrollBar"), QStringLiteral("bar")}},
          .children = {{.id = QStringLiteral("bar"), .role = QStringLiteral("AXScrollBar"), .value = 0.5}}},
         ""},
        // GTK's text and tree views give the content the frame of its visible part; the bar's
        // range tells the overflow then.
        {"content framed as its visible part: the bar's range",
         {.role = QStringLiteral("AXScrollArea"), .frame = QRectF(0, 100, 400, 300),
          .links = {{QStringLiteral("AXVerticalScrollBar"), QStringLiteral("bar")}},
          .listLinks = {{QStringLiteral("AXContents"), {QStringLiteral("content")}}},
          .children = {{.id = QStringLiteral("content"), .role = QStringLiteral("AXTextArea"), .frame = QRectF(0, 100, 400, 300)},
                       {.id = QStringLiteral("bar"), .role = QStringLiteral("AXScrollBar"), .value = 0.25,
                        .attributes = {{QStringLiteral("AXMinValue"), 0.0}, {QStringLiteral("AXMaxValue"), 620.0}}}}},
         panel.arg("{\"down\":465,\"left\":0,\"right\":0,\"up\":155}")},
        {"a text area with its own bar (Qt's plain-text edit)",
         {.role = QStringLiteral("AXTextArea"), .frame = QRectF(0, 100, 400, 300),
          .links = {{QStringLiteral("AXVerticalScrollBar"), QStringLiteral("bar")}},
          .children = {{.id = QStringLiteral("bar"), .role = QStringLiteral("AXScrollBar"), .value = 0.0,
                        .attributes = {{QStringLiteral("AXMinValue"), 0.0}, {QStringLiteral("AXMaxValue"), 37.0}}}}},
         panel.arg("{\"down\":37,\"left\":0,\"right\":0,\"up\":0}")},
        {"40 points wide is no scroll view",
         {.role = QStringLiteral("AXScrollArea"), .frame = QRectF(0, 100, 40, 300),
          .links = {{QStringLiteral("AXVerticalScrollBar"), QStringLiteral("bar")}},
          .listLinks = {{QStringLiteral("AXContents"), {QStringLiteral("content")}}},
          .children = {{.id = QStringLiteral("content"), .role = QStringLiteral("AXGroup"), .frame = QRectF(0, 100, 40, 900)},
                       {.id = QStringLiteral("bar"), .role = QStringLiteral("AXScrollBar"), .value = 0.5}}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desk desk({c.element});
        const auto snapshot = desk.read();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(utf8(snapshot->outline.section(u'\n', 0, 0)),
                  utf8("Scroll areas (layout only; offscreen content is not visual proof): {\"regions\":[" + c.regions + "]}"));
    }
}

TEST(OutlineWalk, CollapsedRowsOfAListFollowTheScrollAreas)
{
    std::vector<FakeElement> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back({.role = QStringLiteral("AXStaticText"), .frame = QRectF(0, 698, 300, 1)});
    Desk desk({{.role = QStringLiteral("AXList"), .frame = QRectF(0, 200, 300, 500), .children = rows}});

    const auto snapshot = desk.read();

    ASSERT_TRUE(snapshot);
    EXPECT_EQ(utf8(snapshot->outline.section(u'\n', 0, 0)),
              "Scroll areas (layout only; offscreen content is not visual proof): {\"regions\":[{\"kind\":\"panel\","
              "\"remainingPixels\":{\"down\":150,\"left\":0,\"right\":0,\"up\":0},\"wheelAt\":{\"x\":150,\"y\":450}}]}");
}

TEST(OutlineWalk, ChildrenAreLocatedAgainstTheirScrollView)
{
    // An outer view showing y 100..400 and x 0..500; inside it one view partly in sight and one
    // scrolled wholly below it.
    FakeElement outer{
        .role = QStringLiteral("AXScrollArea"),
        .frame = QRectF(0, 100, 500, 300),
        .children = {{.role = QStringLiteral("AXScrollArea"),
                      .frame = QRectF(0, 300, 500, 300),
                      .children = {button(QStringLiteral("Half"), QRectF(10, 380, 80, 40)),
                                   button(QStringLiteral("Under"), QRectF(10, 420, 80, 20))}},
                     {.role = QStringLiteral("AXScrollArea"),
                      .frame = QRectF(0, 600, 500, 200),
                      .children = {button(QStringLiteral("Below"), QRectF(10, 610, 80, 20)),
                                   button(QStringLiteral("Far right"), QRectF(600, 210, 80, 20))}}}};
    Desk desk({outer, button(QStringLiteral("Outside"), QRectF(10, 700, 80, 20))});

    EXPECT_EQ(desk.rows(), (QStringList{"  [ref_1] button \"Half\" \u2014 visible at (50,390) window points",
                                        "  [ref_2] button \"Under\" \u2014 offscreen-below (scroll to reveal)",
                                        "  [ref_3] button \"Below\" \u2014 offscreen-below (scroll to reveal)",
                                        "  [ref_4] button \"Far right\" \u2014 offscreen-right (scroll to reveal)",
                                        "  [ref_5] button \"Outside\" \u2014 visible at (50,710) window points"}));
}

TEST(OutlineWalk, RowsOfAListThatScrollsItselfAreLocatedAgainstTheList)
{
    const auto row = [](QString title, double y) {
        return FakeElement{.role = QStringLiteral("AXRow"), .title = std::move(title), .frame = QRectF(0, y, 300, 20)};
    };
    // A list showing y 100..160 with no scroll area around it, and one inside a scroll area
    // showing y 400..460 whose frame is its whole content.
    Desk desk({{.role = QStringLiteral("AXList"), .frame = QRectF(0, 100, 300, 60),
                .children = {row(QStringLiteral("Shown"), 100), row(QStringLiteral("Cut"), 150), row(QStringLiteral("Below"), 170)}},
               {.role = QStringLiteral("AXScrollArea"), .frame = QRectF(0, 400, 300, 60),
                .children = {{.role = QStringLiteral("AXList"), .frame = QRectF(0, 400, 300, 200),
                              .children = {row(QStringLiteral("In view"), 400), row(QStringLiteral("Out of view"), 470)}}}}});

    EXPECT_EQ(desk.rows(), (QStringList{"  [ref_1] row \"Shown\" \u2014 visible at (150,110) window points",
                                        "  [ref_2] row \"Cut\" \u2014 visible at (150,155) window points",
                                        "  [ref_3] row \"Below\" \u2014 offscreen-below (scroll to reveal)",
                                        "  [ref_4] row \"In view\" \u2014 visible at (150,410) window points",
                                        "  [ref_5] row \"Out of view\" \u2014 offscreen-below (scroll to reveal)"}));
}

TEST(OutlineWalk, ReadFailsOnlyWithoutTheWindowOrItsFrame)
{
    {
        Desk desk({button(QStringLiteral("Save"))});
        desk.windows.setWindows({});
        EXPECT_FALSE(desk.read()) << "the shared window is gone";
    }
    {
        Desk desk({button(QStringLiteral("Save"))});
        // The window still matches by its title, but its frame cannot be read.
        desk.ax.failAttribute(desk.ax.element("window"), QStringLiteral("AXPosition"), AXError::cannotComplete);
        EXPECT_FALSE(desk.read());
    }
    {
        Desk desk({button(QStringLiteral("Save")), {.role = QStringLiteral("AXWebArea"), .frame = QRectF(0, 40, 1000, 700)}});
        const auto snapshot = desk.read();
        ASSERT_TRUE(snapshot);
        EXPECT_TRUE(snapshot->web);
        EXPECT_EQ(snapshot->elements, 1);
    }
}

TEST(OutlineWalk, AnUnreadableElementIsALeafAndTheWalkGoesOn)
{
    Desk desk({{.id = QStringLiteral("broken"), .role = QStringLiteral("AXGroup"), .children = {button(QStringLiteral("Lost"))}},
               button(QStringLiteral("Kept"))});
    desk.ax.failElement(desk.ax.element("broken"), AXError::cannotComplete);

    EXPECT_EQ(heads(desk.rows()), (QStringList{"  [ref_1] button \"Kept\""}));
}

TEST(OutlineWalk, TheReadKeepsTheDocumentOfTheWindowTitle)
{
    Desk desk({}, QStringLiteral("\u25CF report.txt \u2014 kavo"));
    AccessibilityOutline reader(desk.ax, desk.windows, appPid, sharedNumber, IdentityDetector(std::nullopt));
    ASSERT_TRUE(reader.read());
    EXPECT_EQ(reader.document(), QStringLiteral("report.txt"));

    desk.ax.setAttribute(desk.ax.element("window"), QStringLiteral("AXTitle"), 3);
    desk.windows.setWindows({WindowInfo{.number = sharedNumber, .ownerPID = appPid, .bounds = windowFrame, .name = QString(), .onScreen = true}});
    ASSERT_TRUE(reader.read());
    EXPECT_EQ(reader.document(), std::nullopt);
}

} // namespace kavo
