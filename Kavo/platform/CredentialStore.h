#pragma once

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>

#include <optional>

namespace kavo {

// The system's store of secrets: one generic password item per service and account, kept
// by the session's keyring for this user on this computer only, never in clear on disk.
// Failures are thrown as CredentialStoreError. Awaited on the GUI thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The item's secret; nothing when the store holds no such item.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) = 0;
    // Creates the item or replaces its secret.
    virtual QCoro::Task<void> write(QString service, QString account, QByteArray secret) = 0;
    // Deletes the item; a missing one is no error.
    virtual QCoro::Task<void> remove(QString service, QString account) = 0;
};

} // namespace kavo
