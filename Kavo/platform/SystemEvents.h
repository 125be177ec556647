#pragma once

#include <QObject>

namespace kavo {

// What the session tells the application: the computer going to sleep and coming back, the
// session losing the seat or its screen locked, the screens going blank, and the application
// itself coming to the front. While a sleep delay is held, a sleep waits (a short while, as
// the system allows) until it is released, so a running recording can be finished first.
class SystemEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemEvents() override = default;

    // Holds or releases the sleep delay; holding twice keeps one.
    virtual void setSleepDelayed(bool delayed) = 0;
    virtual bool sleepDelayed() const = 0;

Q_SIGNALS:
    void willSleep();
    void didWake();
    void sessionResigned();
    void screensDidSleep();
    void screenLocked();
    void applicationActivated();
};

} // namespace kavo
