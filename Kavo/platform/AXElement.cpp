#include "Kavo/platform/AXElement.h"

namespace kavo {

AXNode::~AXNode() = default;

bool operator==(const AXElement& a, const AXElement& b)
{
    if (a.m_node == b.m_node)
        return true;
    if (!a.m_node || !b.m_node)
        return false;
    return a.m_node->sameObject(*b.m_node);
}

} // namespace kavo
