#include "Kavo/ui/main/StudioSync.h"

#include "Kavo/model/Studio.h"

#include <QMetaObject>

namespace kavo {

StudioSync::StudioSync(Studio& studio, std::function<void()> sync, QObject* parent)
    : QObject(parent)
    , m_sync(std::move(sync))
{
    // Every published write is announced before it happens; the queued sync runs after the
    // writes of this turn are done. The setup-link request is announced on its own.
    connect(&studio, &Studio::objectWillChange, this, &StudioSync::schedule);
    connect(&studio, &Studio::setupLinkNeedsConfirmation, this, &StudioSync::schedule);
}

void StudioSync::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pending)
                syncNow();
        },
        Qt::QueuedConnection);
}

void StudioSync::syncNow()
{
    m_pending = false;
    if (m_sync)
        m_sync();
}

} // namespace kavo
