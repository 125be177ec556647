#include "Kavo/platform/linux/session/FrontWindowRule.h"

#include <QWindow>

namespace kavo {

FrontWindowRule::FrontWindowRule(Counts counts)
    : m_counts(counts ? std::move(counts) : Counts(&FrontWindowRule::ordinaryWindow))
{
}

bool FrontWindowRule::ordinaryWindow(const QWindow& window)
{
    const Qt::WindowType type = window.type();
    return window.isTopLevel() && (type == Qt::Window || type == Qt::Dialog)
        && !window.flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

bool FrontWindowRule::focusMoved(const QWindow* window)
{
    if (!window) {
        m_inFront = false;
        return false;
    }
    if (!m_counts(*window))
        return false;
    const bool cameToFront = !m_inFront;
    m_inFront = true;
    return cameToFront;
}

} // namespace kavo
