#include "Kavo/platform/shared/KavoHTTPError.h"

#include <array>

namespace kavo {

namespace {

QString updateRequiredText()
{
    return QStringLiteral("This version of Kavo is too old for the server. Update Kavo from ")
        + QStringLiteral(KAVO_DOWNLOAD_PAGE)
        + QStringLiteral(", then share again. Local videos are preserved.");
}

QString serviceCodeText(const QString& code)
{
    struct Entry {
        const char* code;
        const char* text;
    };
    static constexpr std::array<Entry, 7> table{{
        {"device_credentials_expired",
         "This computer's credential expired or was revoked. Pair again with a new code from your agent; "
         "local videos are preserved."},
        {"local_browser_disconnected",
         "The recording session expired or was ended by your agent. Approve a new recording to continue; "
         "local videos are preserved."},
        {"recording_in_progress", "This computer is still recording in another session. Stop it first."},
        {"desktop_capture_consent_required", "Approve recording and upload in Kavo before sharing."},
        {"pairing_code_invalid", "That pairing code is invalid or expired. Ask your agent for a new one."},
        {"app_update_required", nullptr},
        {"desktop_sessions_disabled",
         "Desktop recording is temporarily disabled on this server. Existing uploads still work; try again later."},
    }};
    for (const Entry& entry : table) {
        if (code == QLatin1String(entry.code))
            return entry.text ? QString::fromUtf8(entry.text) : updateRequiredText();
    }
    return {};
}

} // namespace

QString KavoHTTPError::describe(const std::optional<QString>& serverCode, int status)
{
    if (serverCode) {
        const QString text = serviceCodeText(*serverCode);
        if (!text.isEmpty())
            return text;
    }
    if (status == 0)
        return QStringLiteral("Connection unavailable. Try sharing again; your local files are preserved.");
    return QStringLiteral("Server refused the request (%1). Try sharing again; your local files are preserved.")
        .arg(status);
}

KavoHTTPError::KavoHTTPError(int status, std::optional<QString> code)
    : Error(errorDomain, status, describe(code, status))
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
