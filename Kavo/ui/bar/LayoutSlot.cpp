#include "Kavo/ui/bar/LayoutSlot.h"

namespace kavo {

LayoutSlot::LayoutSlot(QBoxLayout& layout, int index, QList<QWidget*> candidates)
    : m_layout(layout)
    , m_index(index)
{
    for (QWidget* widget : candidates) {
        widget->setParent(&m_shelf);
        m_candidates << widget;
    }
}

LayoutSlot::~LayoutSlot()
{
    // The current one belongs to the layout's widget now; the shelf deletes the rest.
    if (m_current)
        m_current->setParent(&m_shelf);
}

void LayoutSlot::setCurrent(QWidget* widget)
{
    if (widget == m_current)
        return;
    if (m_current) {
        m_layout.removeWidget(m_current);
        m_current->hide();
        m_current->setParent(&m_shelf);
    }
    m_current = widget;
    if (m_current) {
        m_layout.insertWidget(m_index, m_current);
        m_current->show();
    }
}

} // namespace kavo
