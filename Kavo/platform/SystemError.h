#pragma once

#include "Kavo/platform/Error.h"

namespace kavo {

// A failed system call, described by the system's own errno text.
class SystemError : public Error {
public:
    static inline const QString errorDomain = QStringLiteral("Kavo.POSIX");

    // The description is the errno text, after the context (a path, an operation) when given.
    explicit SystemError(int errnum, const QString& context = {});
};

} // namespace kavo
