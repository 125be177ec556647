#include "Kavo/platform/linux/atspi/AtspiScrollArea.h"

#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/linux/atspi/AtspiInterfaces.h"
#include "Kavo/platform/linux/atspi/AtspiReply.h"

#include <QSet>

#include <algorithm>

namespace kavo::atspi {

const AXResult<AXValue>& AtspiScrollArea::Parts::of(const QString& name) const
{
    return name == ax::attribute::verticalScrollBar ? vertical : name == ax::attribute::horizontalScrollBar ? horizontal : contents;
}

bool AtspiScrollArea::isPart(const QString& name)
{
    return name == ax::attribute::verticalScrollBar || name == ax::attribute::horizontalScrollBar
        || name == ax::attribute::contents;
}

AtspiScrollArea::Parts AtspiScrollArea::parts(const Target& target)
{
    Parts parts;
    Needs needs;
    needs.children = true;
    needs.role = true;
    auto area = m_reader.read(target, needs);
    if (!area.ok()) {
        parts.failAll(area.error);
        return parts;
    }
    // A text area may hold its own scroll bars (Qt's plain-text edit).
    const QString role = AtspiMapping::role(area.value.facts);
    if (role != ax::role::scrollArea && role != ax::role::textArea) {
        parts.failAll(AXError::attributeUnsupported);
        return parts;
    }
    const QList<AXElement> children = area.value.children.value_or(QList<AXElement>());
    std::vector<Target> childTargets;
    for (const AXElement& child : children)
        if (auto t = m_reader.target(child); t.ok())
            childTargets.push_back(t.value);
    Needs childNeeds;
    childNeeds.children = true;
    childNeeds.states = true;
    childNeeds.extents = true;
    const auto childFacts = m_reader.readMany(childTargets, childNeeds);
    // Holders of one scroll bar: look at their only child.
    std::vector<Target> bars;
    std::vector<std::size_t> contentCandidates;
    std::vector<Target> holderChildren;
    std::vector<std::size_t> holderIndex;
    for (std::size_t i = 0; i < childFacts.size(); ++i) {
        if (!childFacts[i].ok())
            continue;
        const ElementFacts& facts = childFacts[i].value;
        if (facts.facts.role == Role::scrollBar) {
            bars.push_back(childTargets[i]);
            continue;
        }
        const auto& grandchildren = facts.children;
        if ((facts.facts.role == Role::filler || facts.facts.role == Role::panel) && grandchildren
            && grandchildren->size() == 1) {
            if (auto t = m_reader.target(grandchildren->front()); t.ok()) {
                holderChildren.push_back(t.value);
                holderIndex.push_back(i);
            }
        } else {
            contentCandidates.push_back(i);
        }
    }
    const auto holderFacts = m_reader.readMany(holderChildren, childNeeds);
    QSet<std::size_t> holders;
    for (std::size_t h = 0; h < holderFacts.size(); ++h) {
        if (holderFacts[h].ok() && holderFacts[h].value.facts.role == Role::scrollBar) {
            bars.push_back(holderChildren[h]);
            holders.insert(holderIndex[h]);
        } else {
            contentCandidates.push_back(holderIndex[h]);
        }
    }
    std::sort(contentCandidates.begin(), contentCandidates.end());
    for (std::size_t i : contentCandidates) {
        if (holders.contains(i))
            continue;
        const ElementFacts& viewport = childFacts[i].value;
        // A viewport holding one content element: the content is what scrolls.
        if ((viewport.facts.role == Role::viewport || viewport.facts.role == Role::filler) && viewport.children
            && viewport.children->size() == 1)
            parts.contents = AXResult<AXValue>::success(AXValue(QList<AXElement> {viewport.children->front()}));
        else
            parts.contents = AXResult<AXValue>::success(AXValue(QList<AXElement> {children[qsizetype(i)]}));
        break;
    }
    const auto barFacts = m_reader.readMany(bars, childNeeds);
    for (std::size_t b = 0; b < barFacts.size(); ++b) {
        if (!barFacts[b].ok() || !barFacts[b].value.extents)
            continue;
        const ElementFacts& bar = barFacts[b].value;
        AXResult<AXValue>& part =
            AtspiMapping::isVerticalScrollBar(bar.facts.states, *bar.extents) ? parts.vertical : parts.horizontal;
        if (!part.ok())
            part = AXResult<AXValue>::success(AXValue(m_reader.looseElement(bars[b].bus, bars[b].path, target.pid)));
    }
    return parts;
}

std::optional<AtspiScrollArea::ChildRange> AtspiScrollArea::rangeInChild(const Target& bar)
{
    const auto facts = m_reader.read(bar, Needs {.states = true, .extents = true, .children = true});
    if (!facts.ok() || !facts.value.extents || !facts.value.children || facts.value.children->size() != 1)
        return std::nullopt;
    const auto child = m_reader.target(facts.value.children->front());
    if (!child.ok())
        return std::nullopt;
    std::vector<BusCall> calls;
    for (const char* property : {"CurrentValue", "MinimumValue", "MaximumValue"})
        calls.push_back(BusCall {child.value.bus, child.value.path, interface::properties, "Get",
                                 g_variant_new("(ss)", interface::value, property)});
    const std::vector<BusReply> replies = m_reader.bus().callAll(std::move(calls));
    const auto current = reply::propertyDouble(replies[0]);
    const auto minimum = reply::propertyDouble(replies[1]);
    const auto maximum = reply::propertyDouble(replies[2]);
    if (!current || !minimum || !maximum)
        return std::nullopt;
    const QRect& extents = *facts.value.extents;
    return ChildRange {AtspiMapping::rangeFromChild({*current, *minimum, *maximum}, extents,
                                                    AtspiMapping::isVerticalScrollBar(facts.value.facts.states, extents)),
                       child.value};
}

} // namespace kavo::atspi
