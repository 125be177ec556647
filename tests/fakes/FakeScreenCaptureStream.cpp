#include "FakeScreenCaptureStream.h"

#include "Kavo/platform/CaptureStreamDelegate.h"
#include "Kavo/platform/CaptureStreamOutput.h"
#include "Kavo/platform/task/SerialQueue.h"

#include <QMetaObject>

#include <cstring>

namespace kavo::test {

FakeScreenCaptureStream::FakeScreenCaptureStream(ContentFilter filter, StreamConfiguration configuration,
                                                 CaptureStreamDelegate* delegate)
    : m_filter(std::move(filter)), m_configuration(std::move(configuration)), m_delegate(delegate),
      m_context(std::make_unique<QObject>())
{
}

FakeScreenCaptureStream::~FakeScreenCaptureStream()
{
    // Frames already on the queues hold the outputs but not the stream: let them run out
    // before the stream they name goes away.
    for (auto& [output, queue] : m_outputs)
        queue->sync([] {});
}

void FakeScreenCaptureStream::addOutput(std::shared_ptr<CaptureStreamOutput> output, SerialQueue& queue)
{
    m_outputs.emplace_back(std::move(output), &queue);
}

QCoro::Task<void> FakeScreenCaptureStream::start()
{
    ++m_startCount;
    if (startError)
        std::rethrow_exception(startError);
    m_running = true;
    for (const auto& frame : script)
        deliver(frame);
    co_return;
}

QCoro::Task<void> FakeScreenCaptureStream::stop()
{
    ++m_stopCount;
    m_running = false;
    for (auto& [output, queue] : m_outputs)
        queue->sync([] {});
    if (stopError)
        std::rethrow_exception(stopError);
    co_return;
}

void FakeScreenCaptureStream::deliver(const CaptureFrame& frame)
{
    for (auto& [output, queue] : m_outputs) {
        queue->async([this, output = output, frame] { output->stream(*this, frame); });
    }
}

void FakeScreenCaptureStream::deliverAndWait(const CaptureFrame& frame)
{
    deliver(frame);
    for (auto& [output, queue] : m_outputs)
        queue->sync([] {});
}

void FakeScreenCaptureStream::failWith(std::exception_ptr error)
{
    if (m_failed)
        return;
    m_failed = true;
    m_running = false;
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, error] {
            if (m_delegate)
                m_delegate->streamDidStop(*this, error);
        },
        Qt::QueuedConnection);
}

CaptureFrame FakeScreenCaptureStream::frame(FrameStatus status, std::chrono::nanoseconds time, int width,
                                            int height, PixelFormat format, std::uint8_t level)
{
    CaptureFrame frame;
    frame.status = status;
    frame.time = time;
    if (status == FrameStatus::complete) {
        auto pixels = FrameBuffer::make(format, width, height);
        std::memset(pixels->data.data(), level, pixels->data.size());
        frame.pixels = std::move(pixels);
    }
    return frame;
}

} // namespace kavo::test
