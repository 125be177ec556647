#include "Kavo/capture/KavoHTTPError.h"

#include "Kavo/capture/CaptureGuards.h"

namespace kavo {

KavoHTTPError::KavoHTTPError(int status, std::optional<QString> code)
    : Error(errorDomain, status, CaptureGuards::describe(code, status))
    , m_status(status)
    , m_code(std::move(code))
{
}

bool KavoHTTPError::transient() const
{
    switch (m_status) {
    case 0:
    case 408:
    case 425:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return m_code && *m_code == QLatin1String("local_browser_disconnected");
    }
}

} // namespace kavo
