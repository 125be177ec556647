#pragma once

#include "Kavo/platform/Error.h"

namespace kavo {

// A failure of the HTTP transport itself (no answer from the service at all). The codes
// follow the URL-loading convention so that failure codes read "url_<n>".
class TransportError : public Error {
public:
    static inline const QString errorDomain = QStringLiteral("Kavo.Transport");

    enum Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        badServerResponse = -1011,
        notConnectedToInternet = -1009,
        secureConnectionFailed = -1200,
    };

    TransportError(int code, QString description) : Error(errorDomain, code, std::move(description)) {}
};

} // namespace kavo
