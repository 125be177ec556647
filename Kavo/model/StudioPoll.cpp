// The agent command loop: one poll, at most one command, one reply, then the next poll.
// Every resumption checks that the connection it works for is still the current one.
#include "Kavo/model/Studio.h"

#include "Kavo/agent/AgentDesktop.h"
#include "Kavo/agent/AgentFailure.h"
#include "Kavo/agent/AgentMeta.h"
#include "Kavo/capture/Capture.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/control/DesktopControl.h"
#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/Error.h"

#include <cstdio>

namespace kavo {

QCoro::Task<void> Studio::poll(QUuid generation)
{
    // The model stores the loop's handle before the loop's first turn: its cancellation is
    // this task's, and it also cuts short the poll request in flight.
    const Cancellation cancellation = loop.cancellation();
    for (;;) {
        if (!stillCurrent(generation) || cancellation.isCancelled())
            co_return;
        std::exception_ptr failed;
        QJsonObject answer;
        try {
            answer = co_await post(QStringLiteral("poll"), QJsonObject(), std::nullopt, std::nullopt, std::nullopt,
                                   cancellation);
        } catch (...) {
            failed = std::current_exception();
        }
        if (!failed && cancellation.isCancelled())
            failed = std::make_exception_ptr(CancelledError());
        if (failed) {
            co_await endConnection(failed, generation);
            co_return;
        }
        if (!stillCurrent(generation))
            co_return;

        const std::optional<QJsonObject> object = AgentCommand::in(answer);
        if (!object)
            continue;
        const std::optional<AgentCommand> command = AgentCommand::decode(*object);
        if (!command) {
            const std::exception_ptr invalid = std::make_exception_ptr(KavoError(QStringLiteral("Invalid command")));
            co_await endConnection(invalid, generation);
            co_return;
        }
        if (!co_await carryOut(*command, generation))
            co_return;
    }
}

void Studio::checkConnection(const QUuid& generation) const
{
    if (loop.isCancelled() || !stillCurrent(generation))
        throw CancelledError();
}

QJsonObject Studio::replyMeta()
{
    std::optional<DesktopTelemetry> telemetry;
    if (control && controlReady() && agentDesktop)
        telemetry = agentDesktop->telemetry(*control);
    return AgentMeta::build(*m_capture, telemetry, windowReport, m_services.clock.now());
}

QCoro::Task<bool> Studio::carryOut(AgentCommand command, QUuid generation)
{
    std::exception_ptr failure;
    try {
        AgentOutcome outcome = co_await dispatch(command, generation);
        const QJsonObject meta = replyMeta();
        checkConnection(generation);
        QJsonObject body;
        body.insert(QStringLiteral("value"), outcome.value);
        body.insert(QStringLiteral("meta"), meta);
        co_await post(QStringLiteral("result/") + command.id, std::move(body));
        if (outcome.afterReply)
            co_await outcome.afterReply();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    co_return co_await commandFailed(std::move(command), failure, generation);
}

QCoro::Task<AgentOutcome> Studio::dispatch(const AgentCommand& command, QUuid generation)
{
    const QString& method = command.method;
    AgentOutcome outcome;
    if (method == QLatin1String("currentUrl")) {
        outcome.value = co_await currentUrl();
        co_return outcome;
    }
    if (method == QLatin1String("startRecording"))
        co_return co_await startRecordingCommand(command, generation);
    if (method == QLatin1String("stopRecording"))
        co_return co_await stopRecordingCommand(command, generation);
    if (method == QLatin1String("listSources"))
        co_return co_await listSourcesCommand(command, generation);
    if (method == QLatin1String("selectSource"))
        co_return co_await selectSourceCommand(command, generation);
    if (method == QLatin1String("screenshot"))
        co_return co_await screenshotCommand(command, generation, !m_saved && m_allowControl);
    if (method == QLatin1String("markDemoMoment"))
        co_return outcome;
    if (DesktopControl::methods().contains(method)) {
        outcome.value = co_await relay(command);
        co_return outcome;
    }
    if (method == QLatin1String("dispose"))
        co_return co_await disposeCommand(command, generation);
    throw KavoError(captureOnlyMessage);
}

QCoro::Task<QJsonValue> Studio::currentUrl()
{
    if (controlReady() && agentDesktop) {
        try {
            const std::shared_ptr<DesktopControl> shared = desktopControl();
            co_return agentDesktop->currentUrl(*shared);
        } catch (...) {
        }
    }
    co_return defaultServer;
}

QCoro::Task<QJsonValue> Studio::relay(const AgentCommand& command)
{
    std::shared_ptr<DesktopControl> shared = desktopControl();
    if (!agentDesktop)
        throw KavoError(QStringLiteral("Source unavailable"));
    co_return co_await agentDesktop->run(std::move(shared), command.method, command.arguments());
}

QCoro::Task<bool> Studio::commandFailed(AgentCommand command, std::exception_ptr error, QUuid generation)
{
    diagnose(QStringLiteral("command_failed"), error);
    const QString description = describe(error);
    writeLine(AgentFailure::line(command.method, description));
    if (DesktopControl::methods().contains(command.method)) {
        if (connectionGeneration == generation)
            co_await postError(command.id, AgentFailure::desktopCode(description));
        co_return true;
    }
    if (connectionGeneration == generation)
        co_await postError(command.id, AgentFailure::actionFailed);
    co_await endConnection(error, generation);
    co_return false;
}

QCoro::Task<void> Studio::postError(QString commandId, QString code)
{
    try {
        QJsonObject body;
        body.insert(QStringLiteral("error"), code);
        co_await post(QStringLiteral("result/") + commandId, std::move(body));
    } catch (...) {
    }
}

QCoro::Task<void> Studio::endConnection(std::exception_ptr error, QUuid generation)
{
    if (!stillCurrent(generation))
        co_return;
    const bool transient = AgentFailure::transient(error);
    // A named message: GCC 12 destroys a temporary made in a co_await's operand twice.
    QString message = transient ? unreachableMessage : describe(error);
    co_await disconnect(std::move(message));
    if (transient)
        scheduleReconnect();
}

void Studio::writeLine(const QByteArray& line)
{
    if (writeStandardError)
        writeStandardError(line);
    else
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

} // namespace kavo
