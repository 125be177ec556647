#pragma once

#include "Kavo/platform/AXElement.h"
#include "Kavo/platform/linux/atspi/AtspiMapping.h"

#include <QByteArray>
#include <QPoint>

namespace kavo::atspi {

// An accessible object on the bus, named by its application's bus name and its object path.
// Immutable once made, so any thread may hold, copy and compare it; there is nothing to
// release on the accessibility thread. Besides the name it carries what the request that
// found it already knew about its place in the tree, which saves asking again.
//
// An application element made from a process id alone has no bus name yet: the service
// finds the application on the bus when it is first asked about it.
// What the request that found an element knew about its place in the tree.
struct NodePlace {
    Role parentRole = Role::invalid;
    bool topLevel = false;          // a direct child of its application: a window
    bool insideClosedPopup = false; // under a pop-up that is not on screen
    // Added to the element's extents to place it on the screen (a toolkit that counts from its
    // window's corner).
    QPoint offset;
};

class AtspiNode final : public AXNode {
public:
    using Place = NodePlace;

    AtspiNode(QByteArray bus, QByteArray path, qint32 pid, Place place = NodePlace())
        : m_bus(std::move(bus)), m_path(std::move(path)), m_pid(pid), m_place(place)
    {
    }
    static AXElement application(qint32 pid) { return AXElement(std::make_shared<AtspiNode>(QByteArray(), rootPath(), pid)); }
    static AXElement element(QByteArray bus, QByteArray path, qint32 pid, Place place = NodePlace())
    {
        return AXElement(std::make_shared<AtspiNode>(std::move(bus), std::move(path), pid, place));
    }

    static QByteArray rootPath() { return QByteArrayLiteral("/org/a11y/atspi/accessible/root"); }
    static QByteArray nullPath() { return QByteArrayLiteral("/org/a11y/atspi/null"); }

    const QByteArray& bus() const { return m_bus; }
    const QByteArray& path() const { return m_path; }
    qint32 pid() const { return m_pid; } // 0 when unknown
    const Place& place() const { return m_place; }
    bool isApplication() const { return m_path == rootPath(); }

    bool sameObject(const AXNode& other) const override
    {
        const auto* node = dynamic_cast<const AtspiNode*>(&other);
        if (!node)
            return false;
        // An application made from its pid is the same as its root found on the bus.
        if (isApplication() && node->isApplication() && (m_bus.isEmpty() || node->m_bus.isEmpty()))
            return m_pid != 0 && m_pid == node->m_pid;
        return m_bus == node->m_bus && m_path == node->m_path;
    }

private:
    QByteArray m_bus;
    QByteArray m_path;
    qint32 m_pid;
    Place m_place;
};

} // namespace kavo::atspi
