#pragma once

#include "Kavo/model/DeviceIdentity.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kavo {

class CredentialStore;

// The device credential's item in the credential store, one per service origin: service
// "<app id>.device", account the origin exactly as typed (with and without a trailing "/"
// are two items), secret the identity's JSON. Store failures are thrown as a
// CredentialStoreError whose text is the one the status line shows.
class DeviceKeychain {
public:
    static QString service();

    // Nothing when there is no item for the origin; a stored secret that does not decode
    // throws the DecodingError.
    static QCoro::Task<std::optional<DeviceIdentity>> load(CredentialStore& store, QString server);
    static QCoro::Task<void> save(CredentialStore& store, DeviceIdentity identity, QString server);
    // Removing a missing item succeeds.
    static QCoro::Task<void> remove(CredentialStore& store, QString server);
};

} // namespace kavo
