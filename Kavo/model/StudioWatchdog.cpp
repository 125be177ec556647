#include "Kavo/model/Studio.h"

#include "Kavo/capture/CaptureGuards.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/ScreenCapture.h"
#include "Kavo/platform/task/Spawn.h"

namespace kavo {

void Studio::watch(const CaptureSource& source, QUuid generation)
{
    watchdog.cancel();
    watchdog = spawn(&Studio::watchLoop, QPointer<Studio>(this), generation, source.windowIDs, source.displayIDs);
}

QCoro::Task<void> Studio::watchLoop(QPointer<Studio> studio, QUuid generation, QList<std::uint32_t> windowIDs,
                                    QList<std::uint32_t> displayIDs, Cancellation cancellation)
{
    if (!studio)
        co_return;
    // The services outlive the model, so they stay valid when it is gone.
    Clock& clock = studio->m_services.clock;
    ScreenCapture& screenCapture = studio->m_services.screenCapture;
    // Whether this watchdog still speaks for the recording it was started for. Asked after
    // every wait and right before a teardown: a teardown started by a cancelled watchdog
    // would end a connection that someone else (a stop of the agent's, a new recording)
    // now owns.
    const auto stillWatching = [&] {
        return studio && !cancellation.isCancelled() && studio->m_recording
            && studio->connectionGeneration == generation;
    };
    while (!cancellation.isCancelled()) {
        co_await clock.sleep(CaptureGuards::watchInterval, cancellation);
        if (!stillWatching())
            co_return;
        const auto full = CaptureGuards::recordingBlocked(studio->freeSpace(studio->m_journal.directory));
        if (full) {
            co_await studio->disconnect(*full);
            co_return;
        }
        if (windowIDs.isEmpty() && displayIDs.isEmpty())
            continue;
        ShareableContent content;
        try {
            content = co_await screenCapture.shareableContent(false, false);
        } catch (...) {
            // A failed listing (a revoked permission among them) is no reason to stop; the
            // next cycle asks again.
            continue;
        }
        // The listing took time: the recording may have been stopped or this task cancelled.
        if (!stillWatching())
            co_return;
        if (const auto gone = CaptureGuards::message(CaptureGuards::presence(windowIDs, displayIDs, content))) {
            co_await studio->disconnect(*gone);
            co_return;
        }
    }
}

} // namespace kavo
