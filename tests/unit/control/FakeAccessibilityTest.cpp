#include "fakes/FakeAccessibility.h"

#include <gtest/gtest.h>

namespace kavo {

using test::FakeAccessibility;
using test::FakeElement;

namespace {

// A window with a text field, a label and a press-able button, for the behaviour the outline
// and input tests lean on.
struct SmallForm {
    FakeAccessibility ax;
    AXElement app = ax.addApplication(
        42, FakeElement{
                .children = {FakeElement{
                    .id = "window",
                    .role = "AXWindow",
                    .title = QStringLiteral("Form"),
                    .frame = QRectF(100, 100, 400, 300),
                    .children = {
                        {.id = "field", .role = "AXTextField", .value = QStringLiteral("Ada"),
                         .frame = QRectF(110, 110, 200, 24), .links = {{"AXTitleUIElement", "label"}},
                         .settable = {"AXValue", "AXFocused"}},
                        {.id = "label", .role = "AXStaticText", .value = QStringLiteral("Hello Ada Lovelace"),
                         .frame = QRectF(110, 150, 180, 20), .characterWidth = 10},
                        {.id = "button", .role = "AXButton", .title = QStringLiteral("Save"),
                         .frame = QRectF(110, 200, 80, 24), .actions = {"AXPress"}},
                    }}}});
    AXElement field = ax.element("field");
    AXElement label = ax.element("label");
    AXElement button = ax.element("button");
};

} // namespace

TEST(FakeAccessibility, ServesTheFixture)
{
    SmallForm form;
    FakeAccessibility& ax = form.ax;
    EXPECT_EQ(ax.application(42), form.app);
    EXPECT_EQ(ax.copyAttributeValue(form.app, "AXWindows").value.elements(), QList<AXElement>{ax.element("window")});
    EXPECT_EQ(ax.copyAttributeValue(form.field, "AXTitleUIElement").value.element(), form.label);
    EXPECT_EQ(ax.copyAttributeValue(form.field, "AXSubrole").error, AXError::attributeUnsupported);
    EXPECT_EQ(ax.pid(form.button).value, 42);

    // Hit test: the deepest element holding the point, right and bottom edges outside.
    EXPECT_EQ(ax.elementAtPosition(QPointF(120, 210)).value, form.button);
    EXPECT_EQ(ax.elementAtPosition(QPointF(190, 210)).value, ax.element("window"));
    EXPECT_EQ(ax.elementAtPosition(QPointF(50, 50)).error, AXError::noValue);

    // Range bounds: "Ada" at units 6..9 of the label.
    const auto bounds = ax.copyParameterizedAttributeValue(form.label, "AXBoundsForRange", AXRange{6, 3});
    EXPECT_EQ(bounds.value.rect(), QRectF(170, 150, 30, 20));
    EXPECT_EQ(ax.copyParameterizedAttributeValue(form.label, "AXBoundsForRange", AXRange{16, 3}).error,
              AXError::illegalArgument);
    EXPECT_EQ(ax.copyParameterizedAttributeValue(form.button, "AXBoundsForRange", AXRange{0, 1}).error,
              AXError::parameterizedAttributeUnsupported);
}

TEST(FakeAccessibility, WritesActionsAndFailures)
{
    SmallForm form;
    FakeAccessibility& ax = form.ax;

    EXPECT_EQ(ax.setAttributeValue(form.field, "AXValue", QStringLiteral("Grace")), AXError::success);
    EXPECT_EQ(ax.copyAttributeValue(form.field, "AXValue").value.string(), QStringLiteral("Grace"));
    EXPECT_EQ(ax.setAttributeValue(form.button, "AXValue", QStringLiteral("x")), AXError::attributeUnsupported);
    EXPECT_EQ(ax.isAttributeSettable(form.field, "AXValue").value, true);
    EXPECT_EQ(ax.isAttributeSettable(form.button, "AXTitle").value, false);

    int presses = 0;
    ax.onAction(form.button, "AXPress", [&](FakeAccessibility&, const AXElement&) {
        ++presses;
        return AXError::success;
    });
    EXPECT_EQ(ax.performAction(form.button, "AXPress"), AXError::success);
    EXPECT_EQ(ax.performAction(form.button, "AXRaise"), AXError::actionUnsupported);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(ax.performed().size(), 2);

    ax.failAttribute(form.field, "AXValue", AXError::cannotComplete);
    const auto batch = ax.copyMultipleAttributeValues(form.field, {"AXRole", "AXValue"});
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(batch.value, (QList<AXValue>{QStringLiteral("AXTextField"), AXValue::failed(AXError::cannotComplete)}));

    ax.remove(ax.element("window"));
    EXPECT_EQ(ax.copyAttributeValue(form.button, "AXTitle").error, AXError::invalidElement);
    EXPECT_EQ(ax.copyAttributeValue(form.app, "AXWindows").value.elements(), QList<AXElement>{});
    EXPECT_GE(ax.callsOn(form.button), 3);
}

} // namespace kavo
