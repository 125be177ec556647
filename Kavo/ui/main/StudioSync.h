#pragma once

#include <QObject>

#include <functional>

namespace kavo {

class Studio;

// Calls a view's sync once per event-loop turn after the model announced any change, however
// many properties changed in that turn. The sync reads the model and sets widgets; it must
// never write the model (set widgets under a QSignalBlocker).
class StudioSync : public QObject {
    Q_OBJECT

public:
    StudioSync(Studio& studio, std::function<void()> sync, QObject* parent = nullptr);

    // Asks for a sync in the next turn (also for view-local state changes); coalesced.
    void schedule();
    // Syncs now and drops a pending one.
    void syncNow();
    bool pending() const { return m_pending; }

private:
    std::function<void()> m_sync;
    bool m_pending = false;
};

} // namespace kavo
