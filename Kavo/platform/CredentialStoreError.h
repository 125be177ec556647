#pragma once

#include "Kavo/platform/Error.h"

namespace kavo {

// A failure of the system's credential store; the code is the store's own status.
class CredentialStoreError : public Error {
public:
    static inline const QString errorDomain = QStringLiteral("Kavo.CredentialStore");

    CredentialStoreError(int status, QString description) : Error(errorDomain, status, std::move(description)) {}
};

} // namespace kavo
