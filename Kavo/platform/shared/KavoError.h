#pragma once

#include "Kavo/platform/Error.h"

namespace kavo {

// A rule or validation failure whose message is shown to the user unchanged. Refusals for the
// agent put a machine code and a colon in front ("local_method_forbidden: <reason>").
class KavoError : public Error {
public:
    static inline const QString errorDomain = QStringLiteral("Kavo.KavoError");

    explicit KavoError(QString message) : Error(errorDomain, 1, std::move(message)) {}

    const QString& message() const noexcept { return description(); }
};

} // namespace kavo
