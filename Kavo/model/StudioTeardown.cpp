// The least of the teardown that a recording needs: the connection's tasks end and a running
// capture is finished, so its file stays whole. Telling the service, the journal stages and the
// reconnect belong to the full teardown, which takes this file's place.
#include "Kavo/model/Studio.h"

#include "Kavo/capture/Capture.h"

namespace kavo {

QCoro::Task<void> Studio::disconnect(QString message)
{
    if (disconnecting)
        co_return;
    disconnecting = true;
    setConnected(false);
    connectionGeneration = QUuid::createUuid();
    loop.cancel();
    timer.cancel();
    watchdog.cancel();
    if (m_recording) {
        try {
            setSaved(co_await m_capture->stop());
        } catch (...) {
        }
        setRecording(false);
    }
    setConsent(false);
    setStatus(std::move(message));
    disconnecting = false;
}

} // namespace kavo
