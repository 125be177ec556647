#include "Kavo/capture/CaptureGuards.h"
#include "Kavo/capture/KavoError.h"
#include "Kavo/capture/KavoHTTPError.h"
#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/WriterError.h"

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

TEST(CaptureGuards, DescribesStreamErrorsByCodeAndOthersByTheirOwnText)
{
    const QString gone = QStringLiteral(
        "The selected source is no longer available. Recording stopped; any saved capture remains in Movies/Kavo.");
    const QString denied = QStringLiteral(
        "Screen Recording permission was denied or revoked. Allow Kavo to capture the X display (an X11 session "
        "with the Composite, RandR and XFixes extensions), then approve a new recording.");
    const QString notStarted =
        QStringLiteral("Recording did not start. Check Screen Recording permission and that the source is visible.");
    const QString stopped = QStringLiteral(
        "The system stopped the capture. Recording stopped; the local capture was saved. Approve a new recording to continue.");
    struct Case {
        int code;
        QString text;
    } cases[] = {
        {-3815, gone}, {-3814, gone}, {-3813, gone}, {-3806, gone},
        {-3803, denied}, {-3801, denied},
        {-3802, notStarted},
        {-3821, stopped}, {-3817, stopped},
        {-3811, QStringLiteral("Capture failed (-3811). Any saved video remains in Movies/Kavo.")},
        {42, QStringLiteral("Capture failed (42). Any saved video remains in Movies/Kavo.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CaptureGuards::describe(StreamError(c.code, QStringLiteral("platform words"))), c.text);
        // Only the domain and code count, not the C++ type.
        EXPECT_EQ(CaptureGuards::describe(Error(StreamError::errorDomain, c.code, QString())), c.text);
    }

    EXPECT_EQ(CaptureGuards::describe(KavoError(QStringLiteral("Already recording"))), QStringLiteral("Already recording"));
    EXPECT_EQ(CaptureGuards::describe(KavoHTTPError(503)), refused.arg(503));
    EXPECT_EQ(CaptureGuards::describe(WriterError(WriterError::encodingFailed, QStringLiteral("Encoder gave up."))),
              QStringLiteral("Encoder gave up."));
    EXPECT_EQ(CaptureGuards::describe(std::make_exception_ptr(StreamError(-3815, {}))), gone);
    EXPECT_EQ(CaptureGuards::describe(std::runtime_error("plain")), QStringLiteral("plain"));
}

TEST(KavoError, MessageIsTheDescriptionUnchanged)
{
    const KavoError error(QStringLiteral("local_method_forbidden: not allowed"));
    EXPECT_EQ(error.message(), QStringLiteral("local_method_forbidden: not allowed"));
    EXPECT_EQ(error.description(), error.message());
    EXPECT_EQ(error.domain(), KavoError::errorDomain);
}

} // namespace kavo
