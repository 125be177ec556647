#include "Kavo/platform/AXValue.h"

#include <gtest/gtest.h>

namespace kavo {

namespace {

struct Node final : AXNode {};

} // namespace

// Every reader gives a value only for its own kind, so a mistyped attribute reads as absent.
TEST(AXValue, TypedReadersAreStrict)
{
    const AXElement element(std::make_shared<Node>());
    const std::vector<AXValue> values{AXValue(),
                                      AXValue(QStringLiteral("OK")),
                                      AXValue(true),
                                      AXValue(1),
                                      AXValue(0.5),
                                      AXValue(QPointF(1, 2)),
                                      AXValue(QSizeF(3, 4)),
                                      AXValue(QRectF(1, 2, 3, 4)),
                                      AXValue(AXRange{2, 5}),
                                      AXValue(element),
                                      AXValue(QList<AXElement>{element}),
                                      AXValue::failed(AXError::cannotComplete)};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const AXValue& v = values[i];
        SCOPED_TRACE(describe(v).toStdString());
        const auto kind = v.kind();
        EXPECT_EQ(v.isAbsent(), kind == AXValue::Kind::absent);
        EXPECT_EQ(v.string().has_value(), kind == AXValue::Kind::string);
        EXPECT_EQ(v.boolean().has_value(), kind == AXValue::Kind::boolean);
        EXPECT_EQ(v.integer().has_value(), kind == AXValue::Kind::integer);
        EXPECT_EQ(v.number().has_value(), kind == AXValue::Kind::integer || kind == AXValue::Kind::real);
        EXPECT_EQ(v.point().has_value(), kind == AXValue::Kind::point);
        EXPECT_EQ(v.size().has_value(), kind == AXValue::Kind::size);
        EXPECT_EQ(v.rect().has_value(), kind == AXValue::Kind::rect);
        EXPECT_EQ(v.range().has_value(), kind == AXValue::Kind::range);
        EXPECT_EQ(v.element().has_value(), kind == AXValue::Kind::element);
        EXPECT_EQ(v.elements().has_value(), kind == AXValue::Kind::elements);
        EXPECT_EQ(v.isError(), kind == AXValue::Kind::error);
        EXPECT_EQ(int(kind), int(i)) << "one value of each kind, in order";
    }
    EXPECT_EQ(AXValue(1).number(), 1.0);
    EXPECT_EQ(AXValue(2.0).integer(), std::nullopt) << "a whole real is still a real";
    EXPECT_EQ(AXValue(qint64(1) << 40).integer(), qint64(1) << 40);
    EXPECT_EQ(AXValue::failed(AXError::noValue).error(), AXError::noValue);
}

TEST(AXValue, ElementsCompareByIdentity)
{
    const auto node = std::make_shared<Node>();
    const AXElement a(node);
    const AXElement sameObject(node);
    const AXElement other(std::make_shared<Node>());
    EXPECT_EQ(a, sameObject);
    EXPECT_NE(a, other);
    EXPECT_NE(a, AXElement());
    EXPECT_EQ(AXElement(), AXElement());
    EXPECT_EQ(AXValue(QList<AXElement>{a}), AXValue(QList<AXElement>{sameObject}));
}

} // namespace kavo
