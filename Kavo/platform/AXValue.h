#pragma once

#include "Kavo/platform/AXElement.h"
#include "Kavo/platform/AXError.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <concepts>
#include <optional>
#include <variant>

namespace kavo {

// A character range of a text element, in UTF-16 code units (the unit the logic counts in;
// the Linux backend converts to the code points of the bus).
struct AXRange {
    qint64 location = 0;
    qint64 length = 0;

    bool operator==(const AXRange&) const = default;
};

// One attribute value, as an element reports it or as the logic writes it. The kinds are the
// accessibility vocabulary's: strings, Booleans, numbers (integers kept apart from reals,
// because a check box's 0/1/2 state is an integer and a slider's position is not), points,
// sizes and rectangles in global screen points, text ranges, elements and lists of elements.
//
// `absent` is the default: no value. `error` only ever appears inside the list that a batch
// read returns, marking the one attribute that could not be read (and why).
//
// The typed readers are strict and fail soft: a value of another kind gives nothing, so
// "a value of an unexpected type counts as absent" is simply `value.string()` being empty.
class AXValue {
public:
    enum class Kind { absent, string, boolean, integer, real, point, size, rect, range, element, elements, error };

    AXValue() = default;
    AXValue(QString string) : m_data(std::move(string)) {}
    AXValue(const char*) = delete; // say QStringLiteral(...) so a literal never becomes a Boolean
    AXValue(bool boolean) : m_data(boolean) {}
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool>)
    AXValue(Integer integer) : m_data(qint64(integer))
    {
    }
    AXValue(double real) : m_data(real) {}
    AXValue(QPointF point) : m_data(point) {}
    AXValue(QSizeF size) : m_data(size) {}
    AXValue(QRectF rect) : m_data(rect) {}
    AXValue(AXRange range) : m_data(range) {}
    AXValue(AXElement element) : m_data(std::move(element)) {}
    AXValue(QList<AXElement> elements) : m_data(std::move(elements)) {}

    // The per-attribute failure marker of a batch read.
    static AXValue failed(AXError error) { return AXValue(Failure{error}); }

    Kind kind() const { return Kind(m_data.index()); }
    bool isAbsent() const { return kind() == Kind::absent; }
    bool isError() const { return kind() == Kind::error; }

    std::optional<QString> string() const;
    std::optional<bool> boolean() const;
    // Integers only; a real is not an integer, even a whole one.
    std::optional<qint64> integer() const;
    // Any number: an integer or a real (a Boolean is not a number here).
    std::optional<double> number() const;
    std::optional<QPointF> point() const;
    std::optional<QSizeF> size() const;
    std::optional<QRectF> rect() const;
    std::optional<AXRange> range() const;
    std::optional<AXElement> element() const;
    std::optional<QList<AXElement>> elements() const;
    std::optional<AXError> error() const;

    bool operator==(const AXValue&) const = default;

private:
    struct Failure {
        AXError error;
        bool operator==(const Failure&) const = default;
    };
    explicit AXValue(Failure failure) : m_data(failure) {}

    // The order of the alternatives is the order of Kind.
    std::variant<std::monostate, QString, bool, qint64, double, QPointF, QSizeF, QRectF, AXRange, AXElement,
                 QList<AXElement>, Failure>
        m_data;
};

// Attribute values by attribute name, as a batch read hands them to the logic: a name that
// could not be read has no entry.
using AXValues = QHash<QString, AXValue>;

// "absent", "string \"OK\"", "integer 1", "rect (10,20 300x40)": for traces and test messages.
QString describe(const AXValue& value);

} // namespace kavo
