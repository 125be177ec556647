#pragma once

#include "Kavo/platform/Error.h"

namespace kavo {

// A failure of the video writer (encoder or container), worded by the writer itself.
class WriterError : public Error {
public:
    static inline const QString errorDomain = QStringLiteral("Kavo.CaptureWriter");

    enum Code : int {
        unknown = -11800,
        encoderUnavailable = -11801,
        writeFailed = -11810,
        fileExists = -11823,
        cannotCreateFile = -11824,
        encodingFailed = -11833,
        notStarted = -11834,
    };

    WriterError(int code, QString description) : Error(errorDomain, code, std::move(description)) {}
};

} // namespace kavo
