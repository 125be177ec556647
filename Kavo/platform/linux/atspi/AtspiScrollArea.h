#pragma once

#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/linux/atspi/AtspiReader.h"

namespace kavo::atspi {

// The parts of a scroll area on the accessibility thread: its scroll bars (directly beneath it or
// in the holders Qt puts them in) and the content, beneath the viewport when there is one.
class AtspiScrollArea {
public:
    using Target = AtspiReader::Target;

    // The scroll bars and the content of a scroll pane, found with one look at its children.
    struct Parts {
        AXResult<AXValue> vertical = AXResult<AXValue>::failure(AXError::noValue);
        AXResult<AXValue> horizontal = AXResult<AXValue>::failure(AXError::noValue);
        AXResult<AXValue> contents = AXResult<AXValue>::failure(AXError::noValue);

        // "AXVerticalScrollBar", "AXHorizontalScrollBar" or "AXContents".
        const AXResult<AXValue>& of(const QString& name) const;
        void failAll(AXError error) { vertical = horizontal = contents = AXResult<AXValue>::failure(error); }
    };

    static bool isPart(const QString& name);

    explicit AtspiScrollArea(AtspiReader& reader) : m_reader(reader) {}

    Parts parts(const Target& target);
    // A scroll bar that keeps its range in its child (AtspiMapping::keepsRangeInChild): that
    // range as the bar's own, and the child, where a new position is written.
    struct ChildRange {
        ValueRange range;
        Target holder;
    };
    // Nullopt when the bar or its child cannot tell.
    std::optional<ChildRange> rangeInChild(const Target& bar);

private:
    AtspiReader& m_reader;
};

} // namespace kavo::atspi
