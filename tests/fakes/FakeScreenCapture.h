#pragma once

#include "Kavo/platform/ScreenCapture.h"
#include "Kavo/platform/task/SharedResult.h"

#include "FakeScreenCaptureStream.h"

#include <QList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kavo::test {

// The screen-capture service as a test scripts it: the shareable content it lists, the
// streams it makes (each a FakeScreenCaptureStream the test drives), the stills it takes and
// whether access is granted. Every request is remembered.
class FakeScreenCapture final : public ScreenCapture {
public:
    QCoro::Task<ShareableContent> shareableContent(bool excludingDesktopWindows,
                                                   bool onScreenWindowsOnly) override;
    std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter,
                                              const StreamConfiguration& configuration,
                                              CaptureStreamDelegate* delegate) override;
    QCoro::Task<QImage> screenshot(const ContentFilter& filter,
                                   const StreamConfiguration& configuration) override;
    bool preflightScreenCaptureAccess() override { return accessGranted; }

    // The listing: contentError is thrown instead when set. Windows marked not on screen are
    // left out when on-screen windows only are asked for; desktop windows are the test's to
    // leave out (a listing holds what the test put in).
    ShareableContent content;
    std::exception_ptr contentError;
    struct ContentRequest {
        bool excludingDesktopWindows;
        bool onScreenWindowsOnly;
    };
    QList<ContentRequest> contentRequests;

    // Streams made so far, in order; onStreamMade scripts each new one before it is returned.
    QList<std::shared_ptr<FakeScreenCaptureStream>> streams;
    std::function<void(FakeScreenCaptureStream&)> onStreamMade;
    std::shared_ptr<FakeScreenCaptureStream> lastStream() const
    {
        return streams.isEmpty() ? nullptr : streams.last();
    }

    // Stills: the image, or screenshotError when set.
    QImage screenshotImage;
    std::exception_ptr screenshotError;
    QList<std::pair<ContentFilter, StreamConfiguration>> screenshotRequests;

    bool accessGranted = true;

    // Holding makes listings and stills wait until release(), so a test can act while one is
    // under way.
    void hold();
    void release();

private:
    QCoro::Task<void> passGate();
    std::optional<SharedResult<void>> m_gate;
};

} // namespace kavo::test
