#pragma once

#include "Kavo/platform/Error.h"

namespace kavo {

// Thrown by a cancellation check inside a task that was cancelled. Callers that cancel a
// task expect it and never show it to the user.
class CancelledError : public Error {
public:
    static inline const QString errorDomain = QStringLiteral("Kavo.CancellationError");
    CancelledError() : Error(errorDomain, 1, QStringLiteral("The operation was cancelled.")) {}
};

} // namespace kavo
