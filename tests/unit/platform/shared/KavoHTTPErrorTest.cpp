#include "Kavo/capture/CaptureGuards.h"
#include "Kavo/platform/shared/KavoHTTPError.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavo {

namespace {
const QString refused = QStringLiteral("Server refused the request (%1). Try sharing again; your local files are preserved.");
const QString unavailable = QStringLiteral("Connection unavailable. Try sharing again; your local files are preserved.");
} // namespace

TEST(KavoHTTPError, TransientRule)
{
    struct Case {
        int status;
        std::optional<QString> code;
        bool transient;
    } cases[] = {
        {500, {}, true}, {502, {}, true}, {503, {}, true}, {504, {}, true},
        {501, {}, false}, {408, {}, true}, {425, {}, true}, {429, {}, true},
        {0, {}, true}, {0, QStringLiteral("pairing_code_invalid"), true},
        {401, QStringLiteral("local_browser_disconnected"), true},
        {401, QStringLiteral("Local_Browser_Disconnected"), false},
        {400, {}, false}, {404, QStringLiteral("device_credentials_expired"), false}, {426, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(KavoHTTPError(c.status, c.code).transient(), c.transient);
    }
}

TEST(KavoHTTPError, DescriptionComesFromTheServiceCodeTable)
{
    struct Case {
        std::optional<QString> code;
        int status;
        QString text;
    } cases[] = {
        {QStringLiteral("device_credentials_expired"), 401,
         QStringLiteral("This computer's credential expired or was revoked. Pair again with a new code from your agent; local videos are preserved.")},
        {QStringLiteral("local_browser_disconnected"), 410,
         QStringLiteral("The recording session expired or was ended by your agent. Approve a new recording to continue; local videos are preserved.")},
        {QStringLiteral("recording_in_progress"), 409,
         QStringLiteral("This computer is still recording in another session. Stop it first.")},
        {QStringLiteral("desktop_capture_consent_required"), 403,
         QStringLiteral("Approve recording and upload in Kavo before sharing.")},
        {QStringLiteral("pairing_code_invalid"), 400,
         QStringLiteral("That pairing code is invalid or expired. Ask your agent for a new one.")},
        {QStringLiteral("app_update_required"), 426,
         QStringLiteral("This version of Kavo is too old for the server. Update Kavo from " KAVO_DOWNLOAD_PAGE
                        ", then share again. Local videos are preserved.")},
        {QStringLiteral("desktop_sessions_disabled"), 503,
         QStringLiteral("Desktop recording is temporarily disabled on this server. Existing uploads still work; try again later.")},
        {QStringLiteral("something_else"), 0, unavailable},
        {std::nullopt, 0, unavailable},
        {std::nullopt, 503, refused.arg(503)},
        {QStringLiteral("Pairing_Code_Invalid"), 400, refused.arg(400)},
        {QString(), 418, refused.arg(418)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(KavoHTTPError(c.status, c.code).description(), c.text);
        EXPECT_EQ(CaptureGuards::describe(c.code, c.status), c.text);
    }
}

} // namespace kavo
