#include "ConnectionFixture.h"

#include "Kavo/agent/AgentFailure.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/task/Spawn.h"

#include "fakes/FakeAgentDesktop.h"

#include <QJsonDocument>

namespace kavo::test {

using service::CommandReply;
using service::ScriptedAnswer;

namespace {

ScriptedAnswer answering(std::optional<int> status, QString code = {}, std::optional<QByteArray> body = {}, bool drop = false)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.serviceCode = std::move(code);
    answer.body = std::move(body);
    answer.dropConnection = drop;
    return answer;
}

// A 200 answer that is not JSON, at once rather than after the poll's hold.
ScriptedAnswer notJson()
{
    ScriptedAnswer answer = answering(200, {}, QByteArray("<html>"));
    answer.carryOut = false;
    return answer;
}

ScriptedAnswer dropped()
{
    return answering(std::nullopt, {}, std::nullopt, true);
}

const QString invalidCommand = QStringLiteral("Invalid command");

QJsonArray emptyList()
{
    return {};
}

} // namespace

// The loop of a connection to the stand-in, with a desktop that the test scripts.
class StudioPoll : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        studio().agentDesktop = &desktop;
    }

    // Shares a window of process 42 with control allowed; the desktop methods then reach
    // the fake desktop.
    void shareWindow()
    {
        CaptureSource window;
        window.id = QStringLiteral("window-7");
        window.title = QStringLiteral("Editor — notes");
        window.windowIDs = {7};
        window.width = 800;
        window.height = 600;
        controls.processOfWindow[7] = 42;
        studio().setSources({window});
        studio().setSelection(window.id);
        studio().setAllowControl(true);
    }

    // Commands go to the device the model polls as: after the first pairing it resumes with
    // its saved credential, not as the device of a newer code.
    QString device() { return studio().identity ? studio().identity->deviceId : QString(); }
    QString enqueue(const QString& method, const QJsonArray& args = {}, const QString& id = {})
    {
        return service.enqueue(method, args, device(), id);
    }
    void enqueueRaw(const QJsonValue& command) { service.enqueueRaw(command, device()); }

    CommandReply reply(const QString& method, const QJsonArray& args = {})
    {
        return runTask(service.awaitReply(enqueue(method, args)));
    }

    // The connection ends (the teardown has run to its end).
    bool ended()
    {
        return spinUntil([this] { return !studio().connected() && !studio().disconnecting; });
    }

    // The loop has sent its next poll after the n-th and is waiting on it.
    bool pollsAgain(int after)
    {
        return spinUntil([&] { return requestCount(QStringLiteral("poll")) > after && service.heldPolls() == 1; });
    }

    bool reconnectScheduled() { return !studio().reconnectTask.isFinished(); }

    QByteArray loopLines() const
    {
        QByteArray lines;
        for (const QByteArray& line : standardError.split('\n'))
            if (line.startsWith("kavo command "))
                lines += line + "\n";
        return lines;
    }

    FakeAgentDesktop desktop;
};

TEST_F(StudioPoll, AnswersWithoutACommandAreFollowedByTheNextPoll)
{
    pairByCode();
    ASSERT_TRUE(pollsAgain(0));
    const QJsonValue answers[] = {QJsonValue::Null, QStringLiteral("stop"), 5};
    for (const QJsonValue& answer : answers) {
        const int polls = requestCount(QStringLiteral("poll"));
        enqueueRaw(answer);
        ASSERT_TRUE(pollsAgain(polls));
    }
    EXPECT_TRUE(studio().connected());
    for (const auto& request : service.requests())
        EXPECT_FALSE(request.servicePath.startsWith(QStringLiteral("result/")));
}

TEST_F(StudioPoll, AnInvalidCommandEndsTheConnectionWithoutReplyOrLine)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject commands[] = {
        {},
        {{"id", "abc"}, {"method", "markDemoMoment"}},
        {{"id", 12}, {"method", "markDemoMoment"}},
        {{"id", "{" + id + "}"}, {"method", "markDemoMoment"}},
        {{"id", id}},
        {{"id", id}, {"method", 3}},
    };
    for (const QJsonObject& command : commands) {
        SCOPED_TRACE(QJsonDocument(command).toJson(QJsonDocument::Compact).toStdString());
        standardError.clear();
        service.clearRequests();
        pairByCode();
        enqueueRaw(command);
        ASSERT_TRUE(ended());
        EXPECT_EQ(studio().status(), invalidCommand);
        EXPECT_EQ(standardError, "kavo: disconnected: Invalid command\n");
        EXPECT_FALSE(reconnectScheduled());
        EXPECT_TRUE(service.replies(id).isEmpty());
        EXPECT_TRUE(spinUntil([this] { return studio().loop.isFinished(); }));
    }
}

TEST_F(StudioPoll, ASuccessReplyCarriesTheMetaBlockToTheIdAsReceived)
{
    pairByCode();
    const QString upper = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const CommandReply answered =
        runTask(service.awaitReply(enqueue(QStringLiteral("markDemoMoment"), {}, upper)));
    EXPECT_TRUE(answered.value().isNull());
    const QJsonObject expected {
        {"captureViewport", QJsonObject {{"width", 1280}, {"height", 720}}},
        {"recordingMode", "screencast"},
        {"recordingElapsedMs", 0},
        {"pointerTelemetry", emptyList()},
        {"pointerTrail", emptyList()},
        {"semanticTimeline", emptyList()},
        {"identitySightings", emptyList()},
    };
    EXPECT_EQ(answered.meta(), expected);

    // A window-size report rides along while it is held.
    studio().windowReport = WindowSizing::Report {QStringLiteral("1440x900"), 1440, 900, true, std::nullopt, true};
    EXPECT_EQ(reply(QStringLiteral("markDemoMoment")).meta().value("desktopWindow").toObject(),
              (QJsonObject {{"requested", "1440x900"}, {"width", 1440}, {"height", 900}, {"resized", true},
                            {"restored", true}}));
    EXPECT_TRUE(studio().connected());
}

TEST_F(StudioPoll, UnknownMethodsAreRefusedAndEndTheConnection)
{
    studio().setDiagnosticsOptIn(true);
    const struct {
        QString method;
        QByteArray line;
    } cases[] = {
        {QStringLiteral("Screenshot"), "kavo command Screenshot failed: Desktop preview supports capture only.\n"},
        {QStringLiteral("reboot\nkavo: disconnected: forged\x1b[2K"),
         "kavo command reboot\\x0akavo: disconnected: forged\\x1b[2K failed: Desktop preview supports capture only.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        standardError.clear();
        pairByCode();
        const QString id = enqueue(c.method);
        EXPECT_EQ(runTask(service.awaitReply(id)).error(), "local_browser_action_failed");
        ASSERT_TRUE(ended());
        EXPECT_EQ(standardError, c.line + "kavo: disconnected: Desktop preview supports capture only.\n");
        EXPECT_EQ(studio().status(), Studio::captureOnlyMessage);
        EXPECT_FALSE(reconnectScheduled());
    }
    ASSERT_TRUE(spinUntil([this] { return !service.failureReports().isEmpty(); }));
    EXPECT_EQ(service.failureReports().first().event, "command_failed");
}

TEST_F(StudioPoll, DesktopMethodsAreRelayedAndTheirFailuresKeepTheConnection)
{
    shareWindow();
    pairByCode();
    desktop.values[QStringLiteral("readPage")] = QStringLiteral("[1] button \"Save\"");
    const CommandReply read = reply(QStringLiteral("readPage"));
    EXPECT_EQ(read.value().toString(), "[1] button \"Save\"");
    ASSERT_EQ(desktop.calls.size(), 1);
    EXPECT_EQ(desktop.calls.first().args, QJsonArray()); // no "args": an empty list

    const QJsonArray args {QJsonObject {{"ref", "3"}}, 2};
    reply(QStringLiteral("pointer"), args);
    EXPECT_EQ(desktop.calls.last().args, args);

    const struct {
        QString text;
        QString code;
    } failures[] = {
        {QStringLiteral("local_sign_in_required"), QStringLiteral("local_sign_in_required")},
        {QStringLiteral("local_method_forbidden: missing ref"), QStringLiteral("local_method_forbidden")},
        {QStringLiteral("stale element reference"), QStringLiteral("local_browser_action_failed")},
        {QStringLiteral("Source unavailable local_method_forbidden"), QStringLiteral("local_browser_action_failed")},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text.toStdString());
        standardError.clear();
        desktop.failures[QStringLiteral("typeText")] = std::make_exception_ptr(KavoError(f.text));
        const int polls = requestCount(QStringLiteral("poll"));
        EXPECT_EQ(reply(QStringLiteral("typeText")).error(), f.code);
        EXPECT_TRUE(pollsAgain(polls));
        EXPECT_EQ(standardError, "kavo command typeText failed: " + f.text.toUtf8() + "\n");
    }
    EXPECT_TRUE(studio().connected());
}

TEST_F(StudioPoll, RefusedDesktopControlIsForbiddenAndTheConnectionStays)
{
    // A display is shared: no control for the agent, whatever the setting.
    studio().setAllowControl(true);
    pairByCode();
    EXPECT_EQ(reply(QStringLiteral("scrollBy")).error(), "local_method_forbidden");
    studio().setAllowControl(false);
    EXPECT_EQ(reply(QStringLiteral("pressKey")).error(), "local_method_forbidden");
    EXPECT_TRUE(desktop.calls.isEmpty());
    EXPECT_TRUE(studio().connected());
}

TEST_F(StudioPoll, CurrentUrlNamesTheSharedAppOrTheWebOrigin)
{
    pairByCode();
    EXPECT_EQ(reply(QStringLiteral("currentUrl")).value().toString(), Studio::defaultServer);
    shareWindow();
    EXPECT_EQ(reply(QStringLiteral("currentUrl")).value().toString(), desktop.url);
    desktop.urlError = std::make_exception_ptr(KavoError(QStringLiteral("Source unavailable")));
    EXPECT_EQ(reply(QStringLiteral("currentUrl")).value().toString(), Studio::defaultServer);
    EXPECT_TRUE(desktop.calls.isEmpty()); // never through the worker
}

TEST_F(StudioPoll, TelemetryIsReportedOnlyWhileControlIsReady)
{
    shareWindow();
    pairByCode();
    desktop.lists.pointer = QJsonArray {QJsonObject {{"atMs", 5}, {"x", 0.5}, {"y", 0.25}, {"kind", "move"}, {"shape", "arrow"}}};
    desktop.lists.identity = QJsonArray {QJsonObject {{"atMs", 9}, {"rects", QJsonArray()}}};
    // No control held yet: nothing read.
    EXPECT_EQ(reply(QStringLiteral("markDemoMoment")).meta().value("pointerTelemetry").toArray(), QJsonArray());
    EXPECT_EQ(desktop.telemetryReads, 0);
    reply(QStringLiteral("pageText"));
    const QJsonObject meta = reply(QStringLiteral("markDemoMoment")).meta();
    EXPECT_EQ(meta.value("pointerTelemetry").toArray(), desktop.lists.pointer);
    EXPECT_EQ(meta.value("identitySightings").toArray(), desktop.lists.identity);
    studio().setAllowControl(false);
    const int reads = desktop.telemetryReads;
    EXPECT_EQ(reply(QStringLiteral("markDemoMoment")).meta().value("pointerTelemetry").toArray(), QJsonArray());
    EXPECT_EQ(desktop.telemetryReads, reads);
}

TEST_F(StudioPoll, FailedPollsEndTheConnectionTransientOnesReconnect)
{
    const struct {
        const char* name;
        ScriptedAnswer answer;
        bool transient;
    } cases[] = {
        {"503", answering(503), true},
        {"429", answering(429), true},
        {"408", answering(408), true},
        {"disconnected code", answering(409, QStringLiteral("local_browser_disconnected")), true},
        {"dropped", dropped(), true},
        {"401", answering(401, QStringLiteral("device_credentials_invalid")), false},
        {"501", answering(501), false},
        {"not JSON", notJson(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standardError.clear();
        pairByCode();
        ASSERT_TRUE(pollsAgain(0));
        service.script(QStringLiteral("poll"), c.answer);
        enqueueRaw(QJsonValue::Null); // lets the held poll go; the next one meets the script
        ASSERT_TRUE(ended());
        if (c.transient) {
            EXPECT_EQ(studio().status(), Studio::unreachableMessage);
            EXPECT_TRUE(reconnectScheduled());
        } else {
            EXPECT_NE(studio().status(), Studio::unreachableMessage);
            EXPECT_FALSE(reconnectScheduled());
        }
        EXPECT_EQ(loopLines(), "");
        studio().reconnectTask.cancel();
        ASSERT_TRUE(spinUntil([this] { return studio().reconnectTask.isFinished(); }));
        service.clearScripts();
    }
}

TEST_F(StudioPoll, ALostSuccessReplyIsAnsweredWithAnError)
{
    shareWindow();
    pairByCode();
    // A desktop method: the error reply, and the loop goes on.
    const QString read = QUuid::createUuid().toString(QUuid::WithoutBraces);
    service.script(QStringLiteral("result/") + read, dropped());
    ASSERT_TRUE(pollsAgain(0));
    const int polls = requestCount(QStringLiteral("poll"));
    enqueue(QStringLiteral("readPage"), {}, read);
    EXPECT_EQ(runTask(service.awaitReply(read)).error(), "local_browser_action_failed");
    EXPECT_TRUE(pollsAgain(polls));
    EXPECT_TRUE(studio().connected());

    // Any other method: the error reply, then the unreachable text and a reconnect.
    const QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
    service.script(QStringLiteral("result/") + mark, dropped());
    enqueue(QStringLiteral("markDemoMoment"), {}, mark);
    EXPECT_EQ(runTask(service.awaitReply(mark)).error(), "local_browser_action_failed");
    ASSERT_TRUE(ended());
    EXPECT_EQ(studio().status(), Studio::unreachableMessage);
    EXPECT_TRUE(reconnectScheduled());
    EXPECT_TRUE(loopLines().startsWith("kavo command readPage failed: "));
    EXPECT_TRUE(loopLines().contains("kavo command markDemoMoment failed: "));
    studio().reconnectTask.cancel();
}

TEST_F(StudioPoll, StoppingSharingDuringAnActionEndsTheLoopSilently)
{
    shareWindow();
    pairByCode();
    desktop.hold();
    const QString id = enqueue(QStringLiteral("formInput"));
    ASSERT_TRUE(spinUntil([this] { return desktop.calls.size() == 1; }));
    spawn(&Studio::disconnect, &studio(), Studio::disconnectedMessage);
    ASSERT_TRUE(ended());
    EXPECT_FALSE(studio().loop.isFinished()); // the action still runs
    desktop.release();
    ASSERT_TRUE(spinUntil([this] { return studio().loop.isFinished(); }));
    EXPECT_EQ(loopLines(), "kavo command formInput failed: The operation was cancelled.\n");
    EXPECT_TRUE(service.replies(id).isEmpty());
    EXPECT_FALSE(reconnectScheduled());
}

TEST_F(StudioPoll, StoppingSharingDuringAPollEndsTheLoopWithoutALine)
{
    pairByCode();
    ASSERT_TRUE(pollsAgain(0));
    runTask(studio().disconnect());
    ASSERT_TRUE(spinUntil([this] { return studio().loop.isFinished(); }));
    EXPECT_EQ(standardError, "kavo: disconnected: " + Studio::disconnectedMessage.toUtf8() + "\n");
    EXPECT_FALSE(reconnectScheduled());
}

} // namespace kavo::test
