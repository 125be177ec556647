#pragma once

#include "Kavo/platform/CaptureStream.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace kavo {
class CaptureStreamDelegate;
}

namespace kavo::test {

// A capture stream that delivers what the test scripts. Frames go to the outputs on their
// queues, as a real stream's do; the delegate is told on the GUI thread.
class FakeScreenCaptureStream final : public CaptureStream,
                                      public std::enable_shared_from_this<FakeScreenCaptureStream> {
public:
    FakeScreenCaptureStream(ContentFilter filter, StreamConfiguration configuration,
                            CaptureStreamDelegate* delegate);
    ~FakeScreenCaptureStream() override;

    const ContentFilter& filter() const override { return m_filter; }
    const StreamConfiguration& configuration() const override { return m_configuration; }
    void addOutput(std::shared_ptr<CaptureStreamOutput> output, SerialQueue& queue) override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;

    // Scripting, set before start(): start() throws startError; once started, the script's
    // frames are delivered in order; stop() throws stopError (the stream stops all the same).
    std::exception_ptr startError;
    std::exception_ptr stopError;
    std::vector<CaptureFrame> script;

    // Delivers one frame to every output on its queue (also before start, as a real stream
    // never would: tests of the outputs use it). deliverAndWait returns once every output
    // has handled it.
    void deliver(const CaptureFrame& frame);
    void deliverAndWait(const CaptureFrame& frame);
    // Stops the stream as the service would on its own: no more frames, and the delegate is
    // told once, on the GUI thread's next turn.
    void failWith(std::exception_ptr error);

    CaptureStreamDelegate* delegate() const { return m_delegate; }
    bool isRunning() const { return m_running; }
    int startCount() const { return m_startCount; }
    int stopCount() const { return m_stopCount; }
    int outputCount() const { return int(m_outputs.size()); }

    // A frame of the status at a host-clock time; complete frames get pixels of the
    // configured size and format, filled with one grey level.
    static CaptureFrame frame(FrameStatus status, std::chrono::nanoseconds time, int width = 64,
                              int height = 36, PixelFormat format = PixelFormat::nv12,
                              std::uint8_t level = 128);

private:
    ContentFilter m_filter;
    StreamConfiguration m_configuration;
    CaptureStreamDelegate* m_delegate;
    std::vector<std::pair<std::shared_ptr<CaptureStreamOutput>, SerialQueue*>> m_outputs;
    bool m_running = false;
    bool m_failed = false;
    int m_startCount = 0;
    int m_stopCount = 0;
    // Calls to the delegate are posted through this object, so that none arrives once the
    // stream is gone.
    std::unique_ptr<QObject> m_context;
};

} // namespace kavo::test
