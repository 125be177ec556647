#pragma once

#include "Kavo/platform/Error.h"

namespace kavo {

// Data that does not have the shape of the record it should hold.
class DecodingError : public Error {
public:
    static inline const QString errorDomain = QStringLiteral("Kavo.DecodingError");

    explicit DecodingError(QString description) : Error(errorDomain, 4864, std::move(description)) {}
};

} // namespace kavo
