#pragma once

#include <memory>

namespace kavo {

// The backend's own object behind an element handle: an accessible object of the Linux
// accessibility bus, or a node of the in-memory fake. Only the backend that made a node looks
// inside it (by downcasting); the logic sees it through AXElement alone.
//
// A node may be released on any thread, whenever the last handle to it goes away, so its
// destructor must not assume the backend's own thread.
class AXNode {
public:
    virtual ~AXNode();

    // True when both nodes stand for the same accessible object. Backends that hand out one
    // node per object keep the default (the same node); a backend that may wrap one object
    // twice compares the object instead.
    virtual bool sameObject(const AXNode& other) const { return this == &other; }
};

// A handle to one accessibility element (an application, a window, a control): a ref-counted
// value that any thread may copy, keep and compare. It holds no connection of its own; every
// question about the element goes to the Accessibility service that made it. An element whose
// object has gone away stays a valid handle; requests about it fail with invalidElement.
//
// A default-constructed element is null: it names nothing and every request about it fails
// with illegalArgument.
class AXElement {
public:
    AXElement() = default;
    explicit AXElement(std::shared_ptr<const AXNode> node) : m_node(std::move(node)) {}

    bool isNull() const { return !m_node; }
    explicit operator bool() const { return !isNull(); }

    const AXNode* node() const { return m_node.get(); }

    // The backend's node type, or null when the element is null or comes from another backend.
    template <typename Node>
    const Node* nodeAs() const
    {
        return dynamic_cast<const Node*>(m_node.get());
    }

    // Equality is identity of the accessible object, never of attribute values: two handles
    // are equal when they name the same object. Two null elements are equal.
    friend bool operator==(const AXElement& a, const AXElement& b);

private:
    std::shared_ptr<const AXNode> m_node;
};

} // namespace kavo
