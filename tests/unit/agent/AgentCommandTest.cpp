#include "Kavo/agent/AgentCommand.h"
#include "Kavo/agent/AgentFailure.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/shared/KavoHTTPError.h"
#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/TransportError.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace kavo {
namespace {

QJsonObject parsed(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(AgentCommand, TheCommandOfAnAnswerIsAnObjectOnly)
{
    EXPECT_FALSE(AgentCommand::in(parsed("{}")));
    EXPECT_FALSE(AgentCommand::in(parsed(R"({"command": null})")));
    EXPECT_FALSE(AgentCommand::in(parsed(R"({"command": "stop"})")));
    EXPECT_FALSE(AgentCommand::in(parsed(R"({"command": [1]})")));
    EXPECT_TRUE(AgentCommand::in(parsed(R"({"command": {}})")));
}

TEST(AgentCommand, IdsMustBeHyphenatedUuidsAndMethodsStrings)
{
    const struct {
        const char* json;
        bool valid;
    } cases[] = {
        {R"({"id": "5c7bd2f0-1d2e-4a5b-9c8d-0e1f2a3b4c5d", "method": "readPage"})", true},
        {R"({"id": "5C7BD2F0-1D2E-4A5B-9C8D-0E1F2A3B4C5D", "method": "x"})", true},
        {R"({"id": "{5c7bd2f0-1d2e-4a5b-9c8d-0e1f2a3b4c5d}", "method": "readPage"})", false},
        {R"({"id": "5c7bd2f01d2e4a5b9c8d0e1f2a3b4c5d", "method": "readPage"})", false},
        {R"({"id": " 5c7bd2f0-1d2e-4a5b-9c8d-0e1f2a3b4c5d", "method": "readPage"})", false},
        {R"({"id": "abc", "method": "readPage"})", false},
        {R"({"id": 7, "method": "readPage"})", false},
        {R"({"id": "5c7bd2f0-1d2e-4a5b-9c8d-0e1f2a3b4c5d"})", false},
        {R"({"id": "5c7bd2f0-1d2e-4a5b-9c8d-0e1f2a3b4c5d", "method": null})", false},
        {R"({})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(AgentCommand::decode(parsed(c.json)).has_value(), c.valid);
    }
    const auto upper = AgentCommand::decode(parsed(R"({"id": "5C7BD2F0-1D2E-4A5B-9C8D-0E1F2A3B4C5D", "method": "x"})"));
    EXPECT_EQ(upper->id, "5C7BD2F0-1D2E-4A5B-9C8D-0E1F2A3B4C5D"); // kept as received
}

TEST(AgentCommand, ArgumentsAreAnArrayOrNothing)
{
    const QString id = QStringLiteral("5c7bd2f0-1d2e-4a5b-9c8d-0e1f2a3b4c5d");
    const QJsonArray list {QJsonObject {{"windowSize", "1280x720"}}, 3};
    EXPECT_EQ((AgentCommand {id, "m", list}).arguments(), list);
    EXPECT_EQ((AgentCommand {id, "m", list}).options().value("windowSize").toString(), "1280x720");
    EXPECT_EQ((AgentCommand {id, "m", QJsonObject {{"a", 1}}}).arguments(), QJsonArray());
    EXPECT_EQ((AgentCommand {id, "m", QJsonValue::Undefined}).arguments(), QJsonArray());
    EXPECT_TRUE((AgentCommand {id, "m", QJsonArray {5}}).options().isEmpty());
}

TEST(AgentFailure, DesktopCodesFollowThePrefixOfTheText)
{
    EXPECT_EQ(AgentFailure::desktopCode("local_sign_in_required"), "local_sign_in_required");
    EXPECT_EQ(AgentFailure::desktopCode("local_sign_in_required: local_method_forbidden"), "local_sign_in_required");
    EXPECT_EQ(AgentFailure::desktopCode("local_method_forbidden: share a window, not a display"), "local_method_forbidden");
    EXPECT_EQ(AgentFailure::desktopCode("Source unavailable"), "local_browser_action_failed");
    EXPECT_EQ(AgentFailure::desktopCode(" local_method_forbidden"), "local_browser_action_failed");
}

TEST(AgentFailure, TransientFailuresAreTransportErrorsAndTransientAnswers)
{
    const struct {
        const char* name;
        std::exception_ptr error;
        bool transient;
    } cases[] = {
        {"time-out", std::make_exception_ptr(TransportError(TransportError::timedOut, "timed out")), true},
        {"cancelled transport", std::make_exception_ptr(TransportError(TransportError::cancelled, "cancelled")), true},
        {"503", std::make_exception_ptr(KavoHTTPError(503)), true},
        {"status 0", std::make_exception_ptr(KavoHTTPError(0)), true},
        {"disconnected code", std::make_exception_ptr(KavoHTTPError(409, QStringLiteral("local_browser_disconnected"))), true},
        {"401", std::make_exception_ptr(KavoHTTPError(401)), false},
        {"501", std::make_exception_ptr(KavoHTTPError(501)), false},
        {"rule", std::make_exception_ptr(KavoError(QStringLiteral("Invalid command"))), false},
        {"cancellation", std::make_exception_ptr(CancelledError()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentFailure::transient(c.error), c.transient);
    }
}

TEST(AgentFailure, TheLineEscapesControlCharacters)
{
    EXPECT_EQ(AgentFailure::line("readPage", "Source unavailable"), "kavo command readPage failed: Source unavailable\n");
    EXPECT_EQ(AgentFailure::line(QString::fromUtf8("a\r\nb\tc\x7f" "d\u0085é"), "x"),
              QByteArray("kavo command a\\x0d\\x0ab\\x09c\\x7fd\\x85") + QString::fromUtf8("é").toUtf8() + " failed: x\n");
    EXPECT_EQ(AgentFailure::line(QString(QChar(0x2028)), "y\nz"), "kavo command \\x2028 failed: y\\x0az\n");
}

} // namespace
} // namespace kavo
