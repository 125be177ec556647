#pragma once

#include "Kavo/platform/SystemEvents.h"

namespace kavo::test {

// System events as a test sends them: emit the signals directly; the sleep delay is a flag
// with the history of its changes.
class FakeSystemEvents final : public SystemEvents {
public:
    void setSleepDelayed(bool delayed) override
    {
        if (delayed != m_delayed)
            changes.append(delayed);
        m_delayed = delayed;
    }
    bool sleepDelayed() const override { return m_delayed; }

    QList<bool> changes;

private:
    bool m_delayed = false;
};

} // namespace kavo::test
