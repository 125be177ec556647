// The window-size preset of an agent recording: the shared window resized for the recording
// and put back at its end.
#include "Kavo/model/Studio.h"

#include "Kavo/agent/AgentDesktop.h"
#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/ScreenCapture.h"

namespace kavo {

QCoro::Task<CaptureSource> Studio::sizeWindow(CaptureSource source, QString preset,
                                              std::shared_ptr<DesktopControl> operated,
                                              std::optional<QUuid> generation)
{
    using Reason = WindowSizing::Report::Reason;
    if (source.windowIDs.isEmpty()) {
        windowReport = WindowSizing::Report {preset, source.width, source.height, false, Reason::display, std::nullopt};
        co_return source;
    }
    if (!operated || !agentDesktop) {
        int width = source.width;
        int height = source.height;
        if (const auto frame = AccessibilityOutline::bounds(m_services.windowServer, source.windowIDs.first())) {
            width = int(frame->width());
            height = int(frame->height());
        }
        windowReport = WindowSizing::Report {preset, width, height, false, Reason::controlOff, std::nullopt};
        co_return source;
    }

    const QList<WindowResize::ScreenFrame> screens = agentDesktop->screenFrames();
    WindowResize::Outcome outcome = co_await agentDesktop->resize(operated, preset, screens);
    if (generation && (loop.isCancelled() || !stillCurrent(*generation))) {
        // The teardown ran while the window was being resized and found nothing to undo:
        // put it back now and keep nothing for a connection that has ended.
        if (outcome.undo) {
            const bool restored = co_await agentDesktop->restore(operated, *outcome.undo);
            qCInfo(kavoLog(), "window restored=%s", restored ? "true" : "false");
        }
        throw CancelledError();
    }
    windowReport = outcome.report;
    windowUndo = outcome.undo;
    windowUndoControl = outcome.undo ? operated : nullptr;
    const WindowSizing::Report& report = outcome.report;
    qCInfo(kavoLog(), "window preset %s: %dx%d resized=%s %s", qUtf8Printable(preset), report.width, report.height,
           report.resized ? "true" : "false", qUtf8Printable(report.reason ? WindowSizing::Report::rawValue(*report.reason) : QString()));
    if (report.resized)
        co_return co_await resized(std::move(source));
    co_return source;
}

QCoro::Task<void> Studio::restoreWindow()
{
    if (!windowUndo)
        co_return;
    const WindowResize undo = *windowUndo;
    const std::shared_ptr<DesktopControl> owner = std::move(windowUndoControl);
    windowUndo.reset();
    windowUndoControl.reset();
    bool restored = false;
    if (owner && agentDesktop)
        restored = co_await agentDesktop->restore(owner, undo);
    if (windowReport)
        windowReport->restored = restored;
    qCInfo(kavoLog(), "window restored=%s", restored ? "true" : "false");
    for (const CaptureSource& listed : m_sources) {
        if (!listed.windowIDs.isEmpty() && listed.windowIDs.first() == undo.windowID) {
            co_await resized(listed);
            break;
        }
    }
}

QCoro::Task<CaptureSource> Studio::resized(CaptureSource source)
{
    if (source.windowIDs.isEmpty())
        co_return source;
    ShareableContent content;
    try {
        content = co_await m_services.screenCapture.shareableContent(true, false);
    } catch (...) {
        co_return source;
    }
    const ShareableWindow* window = content.window(source.windowIDs.first());
    if (!window)
        co_return source;
    CaptureSource refreshed = source;
    refreshed.filter = ContentFilter::forWindow(window->windowID, window->frame);
    refreshed.width = int(window->frame.width());
    refreshed.height = int(window->frame.height());
    QList<CaptureSource> sources = m_sources;
    for (CaptureSource& listed : sources) {
        if (listed.id == refreshed.id) {
            listed = refreshed;
            setSources(std::move(sources));
            break;
        }
    }
    co_return refreshed;
}

} // namespace kavo
