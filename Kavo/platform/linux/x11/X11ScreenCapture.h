#pragma once

#include "Kavo/platform/ScreenCapture.h"

#include <QByteArray>

#include <memory>

namespace kavo {

class AppIDResolver;
class SerialQueue;

// The screen-capture service on X11. Listings and stills run on a worker thread of the
// service with its own connection; each stream gets a thread and a connection of its own.
class X11ScreenCapture final : public ScreenCapture {
public:
    explicit X11ScreenCapture(QByteArray displayName = {});
    ~X11ScreenCapture() override;

    QCoro::Task<ShareableContent> shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly) override;
    std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                              CaptureStreamDelegate* delegate) override;
    QCoro::Task<QImage> screenshot(const ContentFilter& filter, const StreamConfiguration& configuration) override;
    // Granted when the display answers and has Composite, RandR and XFixes.
    bool preflightScreenCaptureAccess() override;

    struct Worker;

private:
    QByteArray m_displayName;
    std::shared_ptr<Worker> m_worker;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace kavo
