#pragma once

#include <QBoxLayout>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace kavo {

// One place in a box layout that shows one of several widgets. The others are kept on a
// shelf outside the window, so that they take no space and are not in the window's
// accessibility tree (a merely hidden widget still is).
class LayoutSlot {
public:
    // The slot sits at index of layout; candidates start on the shelf.
    LayoutSlot(QBoxLayout& layout, int index, QList<QWidget*> candidates);
    ~LayoutSlot();

    // Shows this candidate (or none) in the slot.
    void setCurrent(QWidget* widget);
    QWidget* current() const { return m_current; }

private:
    QBoxLayout& m_layout;
    const int m_index;
    QWidget m_shelf;
    QList<QPointer<QWidget>> m_candidates;
    QWidget* m_current = nullptr;
};

} // namespace kavo
