// The agent's capture commands. The recording flows fill the handlers; until then each one
// is refused like a method the loop does not know, which ends the connection.
#include "Kavo/model/Studio.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/task/CancelledError.h"

namespace kavo {

QCoro::Task<AgentOutcome> Studio::startRecordingCommand(AgentCommand, QUuid)
{
    throw KavoError(captureOnlyMessage);
    co_return {};
}

QCoro::Task<AgentOutcome> Studio::stopRecordingCommand(AgentCommand, QUuid)
{
    throw KavoError(captureOnlyMessage);
    co_return {};
}

QCoro::Task<AgentOutcome> Studio::listSourcesCommand(AgentCommand, QUuid)
{
    throw KavoError(captureOnlyMessage);
    co_return {};
}

QCoro::Task<AgentOutcome> Studio::selectSourceCommand(AgentCommand, QUuid)
{
    throw KavoError(captureOnlyMessage);
    co_return {};
}

QCoro::Task<AgentOutcome> Studio::screenshotCommand(AgentCommand, QUuid, bool)
{
    throw KavoError(captureOnlyMessage);
    co_return {};
}

QCoro::Task<AgentOutcome> Studio::disposeCommand(AgentCommand, QUuid)
{
    throw KavoError(captureOnlyMessage);
    co_return {};
}

QCoro::Task<void> Studio::checkRecordingStarted(QUuid generation)
{
    bool current = m_consent;
    try {
        checkConnection(generation);
    } catch (const CancelledError&) {
        current = false;
    }
    if (current)
        co_return;
    // The capture runs for nobody: stop it here, or it would record on until a later stop.
    co_await restoreWindow();
    if (m_capture->stream()) {
        try {
            co_await finalize();
        } catch (...) {
        }
    }
    setRecording(false);
    setConsent(false);
    throw CancelledError();
}

} // namespace kavo
