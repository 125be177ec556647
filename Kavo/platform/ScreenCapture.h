#pragma once

#include "Kavo/platform/ContentFilter.h"
#include "Kavo/platform/ShareableContent.h"
#include "Kavo/platform/StreamConfiguration.h"

#include <QCoro/QCoroTask>
#include <QImage>

#include <memory>

namespace kavo {

class CaptureStream;
class CaptureStreamDelegate;

// The screen-capture service: what can be recorded, streams of a content filter, stills of
// one, and the permission check. Failures are thrown as StreamError. The awaitable calls may
// be awaited on any thread with an event loop and resume there.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Windows (front to back) and displays. Desktop windows are left out when
    // excludingDesktopWindows; windows not on screen are listed unless onScreenWindowsOnly.
    virtual QCoro::Task<ShareableContent> shareableContent(bool excludingDesktopWindows,
                                                           bool onScreenWindowsOnly) = 0;

    // A stream of the filter, not yet started. The delegate (may be null) must outlive the
    // stream; it is told on the calling thread when the stream stops by itself with an error.
    virtual std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter,
                                                      const StreamConfiguration& configuration,
                                                      CaptureStreamDelegate* delegate) = 0;

    // One still of the filter's content, composed like a stream's frame: the configuration's
    // width and height, source rectangle and cursor apply. Format_RGB32 (or ARGB32).
    virtual QCoro::Task<QImage> screenshot(const ContentFilter& filter,
                                           const StreamConfiguration& configuration) = 0;

    // Whether capturing is possible now, without asking anyone.
    virtual bool preflightScreenCaptureAccess() = 0;
};

} // namespace kavo
