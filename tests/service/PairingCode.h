#pragma once

#include <QString>

namespace kavo::service {

// A one-time pairing code issued through the control interface, with the device it will
// pair and the setup link that carries it.
struct PairingCode {
    QString code;
    QString deviceId;
    QString setupLink; // kavo-mac://pair?server=<origin>&code=<code>
};

} // namespace kavo::service
