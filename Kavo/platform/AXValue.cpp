#include "Kavo/platform/AXValue.h"

namespace kavo {

namespace {

template <typename T, typename Variant>
std::optional<T> alternative(const Variant& data)
{
    if (const T* value = std::get_if<T>(&data))
        return *value;
    return std::nullopt;
}

QString number(double value) { return QString::number(value, 'g', 12); }

} // namespace

std::optional<QString> AXValue::string() const { return alternative<QString>(m_data); }
std::optional<bool> AXValue::boolean() const { return alternative<bool>(m_data); }
std::optional<qint64> AXValue::integer() const { return alternative<qint64>(m_data); }

std::optional<double> AXValue::number() const
{
    if (const qint64* integer = std::get_if<qint64>(&m_data))
        return double(*integer);
    return alternative<double>(m_data);
}

std::optional<QPointF> AXValue::point() const { return alternative<QPointF>(m_data); }
std::optional<QSizeF> AXValue::size() const { return alternative<QSizeF>(m_data); }
std::optional<QRectF> AXValue::rect() const { return alternative<QRectF>(m_data); }
std::optional<AXRange> AXValue::range() const { return alternative<AXRange>(m_data); }
std::optional<AXElement> AXValue::element() const { return alternative<AXElement>(m_data); }
std::optional<QList<AXElement>> AXValue::elements() const { return alternative<QList<AXElement>>(m_data); }

std::optional<AXError> AXValue::error() const
{
    if (const Failure* failure = std::get_if<Failure>(&m_data))
        return failure->error;
    return std::nullopt;
}

QString describe(const AXValue& value)
{
    switch (value.kind()) {
    case AXValue::Kind::absent: return QStringLiteral("absent");
    case AXValue::Kind::string: return QStringLiteral("string \"%1\"").arg(*value.string());
    case AXValue::Kind::boolean: return *value.boolean() ? QStringLiteral("true") : QStringLiteral("false");
    case AXValue::Kind::integer: return QStringLiteral("integer %1").arg(*value.integer());
    case AXValue::Kind::real: return QStringLiteral("real %1").arg(number(*value.number()));
    case AXValue::Kind::point: {
        const QPointF p = *value.point();
        return QStringLiteral("point (%1,%2)").arg(number(p.x()), number(p.y()));
    }
    case AXValue::Kind::size: {
        const QSizeF s = *value.size();
        return QStringLiteral("size %1x%2").arg(number(s.width()), number(s.height()));
    }
    case AXValue::Kind::rect: {
        const QRectF r = *value.rect();
        return QStringLiteral("rect (%1,%2 %3x%4)")
            .arg(number(r.x()), number(r.y()), number(r.width()), number(r.height()));
    }
    case AXValue::Kind::range: {
        const AXRange r = *value.range();
        return QStringLiteral("range {%1, %2}").arg(r.location).arg(r.length);
    }
    case AXValue::Kind::element: return value.element()->isNull() ? QStringLiteral("null element") : QStringLiteral("element");
    case AXValue::Kind::elements: return QStringLiteral("%1 elements").arg(value.elements()->size());
    case AXValue::Kind::error: return QStringLiteral("error %1").arg(toString(*value.error()));
    }
    return QString();
}

} // namespace kavo
