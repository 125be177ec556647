#pragma once

#include "Kavo/platform/CaptureStream.h"

#include <QByteArray>

#include <memory>
#include <thread>

class QObject;

namespace kavo {

class CaptureStreamDelegate;

// A capture stream on X11. Its own thread holds its own connection: it composes a frame
// whenever Damage reports a change (at most one per minimum frame interval), stamps it on
// the host clock, converts it to the configured format and hands it to each output on the
// output's queue; between changes it sends idle frames. It stops by itself, telling the
// delegate once, when the window is destroyed or the display is gone (noCaptureSource) or the
// connection to the X server is lost (systemStoppedStream).
class X11CaptureStream final : public CaptureStream {
public:
    X11CaptureStream(QByteArray displayName, ContentFilter filter, StreamConfiguration configuration,
                     CaptureStreamDelegate* delegate);
    ~X11CaptureStream() override;

    const ContentFilter& filter() const override { return m_filter; }
    const StreamConfiguration& configuration() const override { return m_configuration; }
    void addOutput(std::shared_ptr<CaptureStreamOutput> output, SerialQueue& queue) override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;

    // What the stream and its capture thread share.
    struct Shared;

private:
    void report(std::exception_ptr error);

    QByteArray m_displayName;
    ContentFilter m_filter;
    StreamConfiguration m_configuration;
    CaptureStreamDelegate* m_delegate;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    // Calls to the delegate are posted through it, so none arrives after the stream is gone.
    std::unique_ptr<QObject> m_context;
};

} // namespace kavo
