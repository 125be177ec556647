#pragma once

#include "Kavo/platform/CredentialStore.h"

namespace kavo {

// The credential store over the desktop's Secret Service (QtKeychain's libsecret backend).
// QtKeychain's plaintext fallback is never enabled: without a keyring every call fails.
class SecretServiceCredentialStore final : public CredentialStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<void> write(QString service, QString account, QByteArray secret) override;
    QCoro::Task<void> remove(QString service, QString account) override;
};

} // namespace kavo
