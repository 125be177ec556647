#include "FakeScreenCapture.h"

namespace kavo::test {

QCoro::Task<ShareableContent> FakeScreenCapture::shareableContent(bool excludingDesktopWindows,
                                                                  bool onScreenWindowsOnly)
{
    contentRequests.append({excludingDesktopWindows, onScreenWindowsOnly});
    co_await passGate();
    if (contentError)
        std::rethrow_exception(contentError);
    ShareableContent listed = content;
    if (onScreenWindowsOnly)
        listed.windows.removeIf([](const ShareableWindow& window) { return !window.onScreen; });
    co_return listed;
}

std::shared_ptr<CaptureStream> FakeScreenCapture::makeStream(const ContentFilter& filter,
                                                             const StreamConfiguration& configuration,
                                                             CaptureStreamDelegate* delegate)
{
    auto stream = std::make_shared<FakeScreenCaptureStream>(filter, configuration, delegate);
    if (onStreamMade)
        onStreamMade(*stream);
    streams.append(stream);
    return stream;
}

QCoro::Task<QImage> FakeScreenCapture::screenshot(const ContentFilter& filter,
                                                  const StreamConfiguration& configuration)
{
    screenshotRequests.append({filter, configuration});
    co_await passGate();
    if (screenshotError)
        std::rethrow_exception(screenshotError);
    // A copy: QCoro moves from an lvalue given to co_return, which would empty the member.
    QImage image = screenshotImage;
    co_return image;
}

void FakeScreenCapture::hold()
{
    if (!m_gate)
        m_gate.emplace();
}

void FakeScreenCapture::release()
{
    if (m_gate) {
        auto gate = *m_gate;
        m_gate.reset();
        gate.setValue();
    }
}

QCoro::Task<void> FakeScreenCapture::passGate()
{
    if (m_gate) {
        auto gate = *m_gate;
        co_await gate.wait();
    }
}

} // namespace kavo::test
