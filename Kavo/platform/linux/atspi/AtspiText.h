#pragma once

#include <map>

#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/linux/atspi/AtspiReader.h"

#include <optional>
#include <utility>
#include <vector>

namespace kavo::atspi {

// The text requests of the accessibility service, on the accessibility thread: selections,
// the caret, text offsets and the bounds of a range. The logic counts offsets in UTF-16 units;
// a toolkit may count code points on the bus, so every offset is converted on the way.
class AtspiText {
public:
    using Target = AtspiReader::Target;

    explicit AtspiText(AtspiReader& reader) : m_reader(reader) {}

    // "AXNumberOfCharacters".
    AXResult<AXValue> characterCount(const Target& target);
    // "AXSelectedText" of one element and of several, their selection counts asked together.
    AXResult<AXValue> selectedText(const Target& target);
    std::vector<AXResult<AXValue>> selectedTexts(const std::vector<Target>& targets);
    // "AXSelectedTextRange": the selection, else the caret as an empty range.
    AXResult<AXValue> selectedRange(const Target& target);
    // "AXBoundsForRange".
    AXResult<AXValue> boundsForRange(const Target& target, const AXValue& parameter);

    AXError setSelectedText(const Target& target, const QString& replacement);
    AXError setSelectedRange(const Target& target, const AXRange& range);

private:
    // An element's text with the unit its toolkit counts offsets in on the bus.
    struct BusText {
        QString text;
        bool utf16Units = true;

        qint64 toBus(qint64 offset) const;
        qint64 fromBus(qint64 offset) const;
        qint64 busLength(const QString& inserted) const;
    };

    std::optional<BusText> busText(const Target& target);
    std::optional<std::pair<qint64, qint64>> selection(const Target& target);
    std::optional<std::pair<qint64, qint64>> firstSelection(const Target& target);
    AXResult<AXValue> selectedPart(const Target& target);

    // The length InsertText takes for this text, in the unit the element's toolkit reads it in.
    qint64 insertLength(const Target& target, const QString& inserted);

    AtspiReader& m_reader;
    std::map<QByteArray, bool> m_byteLengths; // by bus name: whether the toolkit counts bytes
};

} // namespace kavo::atspi
