#pragma once

#include "Kavo/platform/LaunchRequest.h"

#include <QObject>

namespace kavo {

// One model per session: the first process claims the gate and takes the launches of later
// ones; a later process hands its request over and exits without a model.
class InstanceGate : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        // This process is the one instance.
        first,
        // Another process holds the gate.
        taken,
        // The gate could not be asked at all.
        failed,
    };

    using QObject::QObject;
    ~InstanceGate() override = default;

    virtual Claim claim() = 0;
    // Gives the request to the process holding the gate; false when none took it.
    virtual bool handOver(const LaunchRequest& request) = 0;

Q_SIGNALS:
    // A later launch's request (only after a successful claim).
    void requested(const kavo::LaunchRequest& request);
};

} // namespace kavo
