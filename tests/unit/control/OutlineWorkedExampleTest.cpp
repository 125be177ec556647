#include "Kavo/control/AccessibilityOutline.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWindowServer.h"

#include <gtest/gtest.h>

namespace kavo {

using test::FakeAccessibility;
using test::FakeElement;
using test::FakeWindowServer;

namespace {

constexpr qint32 appPid = 42;
constexpr std::uint32_t sharedNumber = 7;
const QRectF windowFrame(100, 50, 900, 700);

FakeElement staticText(QString text, QRectF frame)
{
    return {.role = QStringLiteral("AXStaticText"), .value = std::move(text), .frame = frame};
}

FakeElement invoiceRow(QString id, QString invoice, QString status, QRectF frame, bool selected)
{
    const QRectF left(frame.x(), frame.y(), 450, frame.height());
    const QRectF right(frame.x() + 450, frame.y(), 450, frame.height());
    return {.id = std::move(id),
            .role = QStringLiteral("AXRow"),
            .frame = frame,
            .attributes = {{QStringLiteral("AXSelected"), selected}},
            .children = {{.role = QStringLiteral("AXCell"), .frame = left, .children = {staticText(invoice, left)}},
                         {.role = QStringLiteral("AXCell"), .frame = right, .children = {staticText(status, right)}}}};
}

// The window of the outline format's worked example: a toolbar, a scrolled table, a check box,
// a pop-up button, and a menu bar outside the window whose first item is the system's menu.
void buildInvoices(FakeAccessibility& ax, FakeWindowServer& windows)
{
    FakeElement toolbar{
        .role = QStringLiteral("AXToolbar"),
        .title = QStringLiteral("Toolbar"),
        .frame = QRectF(100, 50, 900, 40),
        .children = {{.role = QStringLiteral("AXTextField"),
                      .subrole = QStringLiteral("AXSearchField"),
                      .value = QStringLiteral("kiwi"),
                      .frame = QRectF(120, 58, 200, 24),
                      .attributes = {{QStringLiteral("AXPlaceholderValue"), QStringLiteral("Search")},
                                     {QStringLiteral("AXFocused"), true}}},
                     {.role = QStringLiteral("AXButton"),
                      .title = QStringLiteral("Save"),
                      .frame = QRectF(900, 58, 80, 24),
                      .attributes = {{QStringLiteral("AXEnabled"), false}},
                      .actions = {QStringLiteral("AXPress")}}}};

    const QRectF scrollFrame(100, 90, 900, 560);
    FakeElement scroll{
        .role = QStringLiteral("AXScrollArea"),
        .frame = scrollFrame,
        .links = {{QStringLiteral("AXVerticalScrollBar"), QStringLiteral("bar")}},
        .listLinks = {{QStringLiteral("AXContents"), {QStringLiteral("table")}}},
        .children = {{.id = QStringLiteral("table"),
                      .role = QStringLiteral("AXTable"),
                      .frame = QRectF(100, 90, 900, 2000),
                      .children = {invoiceRow(QStringLiteral("row42"), QStringLiteral("Invoice 42"), QStringLiteral("Paid"),
                                              QRectF(100, 90, 900, 30), true),
                                   invoiceRow(QStringLiteral("row43"), QStringLiteral("Invoice 43"), QStringLiteral("Open"),
                                              QRectF(100, 700, 900, 30), false)}},
                     {.id = QStringLiteral("bar"),
                      .role = QStringLiteral("AXScrollBar"),
                      .value = 0.25,
                      .frame = QRectF(985, 90, 15, 560)}}};

    FakeElement remember{.role = QStringLiteral("AXCheckBox"),
                         .title = QStringLiteral("Remember me"),
                         .value = 0,
                         .frame = QRectF(120, 660, 20, 20),
                         .actions = {QStringLiteral("AXPress")}};

    FakeElement size{.role = QStringLiteral("AXPopUpButton"),
                     .title = QStringLiteral("Size"),
                     .value = QStringLiteral("Medium"),
                     .frame = QRectF(300, 660, 120, 24),
                     .actions = {QStringLiteral("AXPress")},
                     .children = {{.role = QStringLiteral("AXMenu"),
                                   .children = {{.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Small")},
                                                {.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Medium")},
                                                {.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Large")}}}}};

    FakeElement menuBar{.id = QStringLiteral("menubar"),
                        .role = QStringLiteral("AXMenuBar"),
                        .frame = QRectF(0, 0, 1920, 24),
                        .children = {{.role = QStringLiteral("AXMenuBarItem"),
                                      .title = QStringLiteral("Apple"),
                                      .frame = QRectF(10, 0, 30, 24)},
                                     {.role = QStringLiteral("AXMenuBarItem"),
                                      .title = QStringLiteral("File"),
                                      .frame = QRectF(60, 0, 40, 24)}}};

    ax.addApplication(appPid,
                      FakeElement{.links = {{QStringLiteral("AXMenuBar"), QStringLiteral("menubar")}},
                                  .children = {{.id = QStringLiteral("window"),
                                                .role = QStringLiteral("AXWindow"),
                                                .title = QStringLiteral("Invoices"),
                                                .frame = windowFrame,
                                                .children = {toolbar, scroll, remember, size}},
                                               menuBar}});
    windows.setWindows({WindowInfo{.number = sharedNumber,
                                   .ownerPID = appPid,
                                   .bounds = windowFrame,
                                   .name = QStringLiteral("Invoices"),
                                   .onScreen = true}});
}

} // namespace

TEST(OutlineWorkedExample, OutlineTextAndLabelsAreExact)
{
    FakeAccessibility ax;
    FakeWindowServer windows;
    buildInvoices(ax, windows);
    AccessibilityOutline reader(ax, windows, appPid, sharedNumber, IdentityDetector(std::nullopt));

    const std::optional<OutlineSnapshot> snapshot = reader.read();

    ASSERT_TRUE(snapshot);
    const QString expected = QString::fromUtf8(
        "Scroll areas (layout only; offscreen content is not visual proof): "
        "{\"regions\":[{\"kind\":\"page\",\"remainingPixels\":{\"down\":1080,\"left\":0,\"right\":0,\"up\":360},"
        "\"wheelAt\":{\"x\":450,\"y\":320}}]}\n"
        "  [ref_1] searchbox \"Search\" focused value=\"kiwi\" in \"Toolbar\" — visible at (120,20) window points\n"
        "  [ref_2] button \"Save\" disabled in \"Toolbar\" — visible at (840,20) window points\n"
        "  [ref_3] row \"Invoice 42 · Paid\" selected — visible at (450,55) window points\n"
        "  [ref_4] row \"Invoice 43 · Open\" — offscreen-below (scroll to reveal)\n"
        "  [ref_5] checkbox \"Remember me\" unchecked — visible at (30,620) window points\n"
        "  [ref_6] combobox \"Size\" value=\"Medium\" options=[\"Small\",\"Medium\",\"Large\"] — visible at (260,622) window points\n"
        "  [ref_7] menubaritem \"File\" in \"menu bar\" — visible at (-20,-38) menu bar");
    EXPECT_EQ(snapshot->outline.toStdString(), expected.toStdString());
    EXPECT_EQ(snapshot->text.toStdString(),
              QString::fromUtf8("Search\nSave\nInvoice 42 · Paid\nInvoice 42\nPaid\nInvoice 43 · Open\nInvoice 43\nOpen\n"
                                "Remember me\nSize")
                  .toStdString());

    EXPECT_EQ(snapshot->window, windowFrame);
    EXPECT_EQ(snapshot->elements, 7);
    ASSERT_EQ(snapshot->targets.size(), 7u);
    const std::vector<std::pair<QString, QString>> labels{
        {"ref_1", "searchbox \"Search\""},        {"ref_2", "button \"Save\""},
        {"ref_3", QString::fromUtf8("row \"Invoice 42 · Paid\"")}, {"ref_4", QString::fromUtf8("row \"Invoice 43 · Open\"")},
        {"ref_5", "checkbox \"Remember me\""},    {"ref_6", "combobox \"Size\""},
        {"ref_7", "menubaritem \"File\""},
    };
    for (const auto& [reference, label] : labels) {
        SCOPED_TRACE(reference.toStdString());
        ASSERT_TRUE(snapshot->targets.contains(reference));
        EXPECT_EQ(snapshot->targets.at(reference).label.toStdString(), label.toStdString());
        EXPECT_FALSE(snapshot->targets.at(reference).visual);
    }
    EXPECT_EQ(snapshot->targets.at("ref_3").element, ax.element("row42"));
    EXPECT_EQ(snapshot->targets.at("ref_3").frame, QRectF(100, 90, 900, 30));
    EXPECT_EQ(snapshot->targets.at("ref_7").role, "menubaritem");
    EXPECT_EQ(snapshot->targets.at("ref_7").frame, QRectF(60, 0, 40, 24));
    EXPECT_TRUE(snapshot->identity.isEmpty());
    EXPECT_FALSE(snapshot->web);
}

TEST(OutlineWorkedExample, ATargetInsideARowIsScopedByTheRowSummary)
{
    FakeAccessibility ax;
    FakeWindowServer windows;
    buildInvoices(ax, windows);
    // Named by its description, which a row summary does not take in.
    ax.add(ax.element("row42"), {.role = QStringLiteral("AXButton"),
                                 .description = QStringLiteral("Pay"),
                                 .frame = QRectF(900, 95, 60, 20),
                                 .actions = {QStringLiteral("AXPress")}});
    AccessibilityOutline reader(ax, windows, appPid, sharedNumber, IdentityDetector(std::nullopt));

    const auto snapshot = reader.read(false);

    ASSERT_TRUE(snapshot);
    const QStringList rows = snapshot->outline.split(u'\n');
    ASSERT_GE(rows.size(), 5);
    EXPECT_EQ(rows[4].toStdString(),
              QString::fromUtf8("  [ref_4] button \"Pay\" in \"Invoice 42 · Paid\" — visible at (830,55) window points")
                  .toStdString());
}

} // namespace kavo
