#pragma once

#include "Kavo/platform/CredentialStore.h"

#include <QHash>
#include <QPair>

#include <optional>

namespace kavo::test {

// A credential store in memory: items by service and account. A test can make every call
// fail with a store status, as a locked or missing keyring would.
class FakeCredentialStore final : public CredentialStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<void> write(QString service, QString account, QByteArray secret) override;
    QCoro::Task<void> remove(QString service, QString account) override;

    QHash<QPair<QString, QString>, QByteArray> items;
    std::optional<int> failure;
    int writes = 0;
};

} // namespace kavo::test
