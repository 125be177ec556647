#pragma once

#include "Kavo/platform/Error.h"

#include <optional>

namespace kavo {

// Any answer of the agent service other than HTTP 200; status 0 when the answer was not an
// HTTP response at all. The code is the "error" member of the answer's JSON body.
class KavoHTTPError : public Error {
public:
    static inline const QString errorDomain = QStringLiteral("Kavo.KavoHTTPError");

    KavoHTTPError(int status, std::optional<QString> code = std::nullopt);

    int status() const noexcept { return m_status; }
    const std::optional<QString>& serverCode() const noexcept { return m_code; }

    // Worth retrying by reconnecting rather than ending the connection for good.
    bool transient() const;

    // The user text for an answer: the service code's own text, else one by the status.
    static QString describe(const std::optional<QString>& serverCode, int status);

private:
    int m_status;
    std::optional<QString> m_code;
};

} // namespace kavo
