#include "Kavo/control/WindowResize.h"

#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/Clock.h"
#include "Kavo/platform/WindowControl.h"
#include "Kavo/platform/WindowServer.h"

#include <functional>

namespace kavo {

namespace {

using namespace std::chrono_literals;

constexpr auto pollInterval = 50ms;
constexpr int pollLimit = 20;
constexpr auto settlePause = 250ms;

// Moves and sizes one window through the window manager and watches the window list until it
// follows, at most two attempts.
class FrameSetter {
public:
    FrameSetter(WindowResize::Services services, std::uint32_t windowID) : m_services(services), m_windowID(windowID) {}

    std::optional<QRectF> set(const QRectF& frame)
    {
        std::optional<QRectF> listed = read();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!listed)
                return std::nullopt;
            if (lands(*listed, frame))
                return listed;
            listed = tryOnce(*listed, frame);
            if (listed && lands(*listed, frame))
                return listed;
            m_services.clock.sleepBlocking(settlePause);
            listed = read();
        }
        return listed;
    }

private:
    static bool lands(const QRectF& listed, const QRectF& frame)
    {
        return WindowSizing::near(listed.topLeft(), frame.topLeft()) && WindowSizing::close(listed.size(), frame.size());
    }

    std::optional<QRectF> read() { return AccessibilityOutline::bounds(m_services.windows, m_windowID); }

    // Reads the list until the condition holds, at most a second; gives the last read.
    std::optional<QRectF> waitFor(const std::function<bool(const QRectF&)>& condition)
    {
        std::optional<QRectF> listed = read();
        for (int poll = 0; poll < pollLimit && (!listed || !condition(*listed)); ++poll) {
            m_services.clock.sleepBlocking(pollInterval);
            listed = read();
        }
        return listed;
    }

    void move(const QRectF& frame) { m_services.control.moveResize(m_windowID, frame.toRect(), true, false); }
    void size(const QRectF& area) { m_services.control.moveResize(m_windowID, area.toRect(), false, true); }

    // One attempt; absent when the window left the list on the way.
    std::optional<QRectF> tryOnce(const QRectF& listed, const QRectF& frame)
    {
        // Shrinking first keeps a window that grows towards the screen's edge from being pushed
        // back by the manager before it has moved.
        const QSizeF smaller(std::min(frame.width(), listed.width()), std::min(frame.height(), listed.height()));
        if (!WindowSizing::close(smaller, listed.size())) {
            size(QRectF(listed.topLeft(), smaller));
            waitFor([&](const QRectF& now) { return WindowSizing::close(now.size(), smaller); });
        }
        move(frame);
        auto now = waitFor([&](const QRectF& r) { return WindowSizing::near(r.topLeft(), frame.topLeft()); });
        size(QRectF(now ? now->topLeft() : frame.topLeft(), frame.size()));
        now = waitFor([&](const QRectF& r) { return WindowSizing::close(r.size(), frame.size()); });
        if (!now)
            return std::nullopt;
        if (!WindowSizing::near(now->topLeft(), frame.topLeft())) {
            move(frame);
            now = waitFor([&](const QRectF& r) { return WindowSizing::near(r.topLeft(), frame.topLeft()); });
        }
        return now;
    }

    WindowResize::Services m_services;
    std::uint32_t m_windowID;
};

double area(const QRectF& r) { return r.isEmpty() ? 0 : r.width() * r.height(); }

} // namespace

QList<WindowResize::ScreenFrame> WindowResize::screenFrames(WindowControl& control)
{
    QList<ScreenFrame> screens;
    for (const DisplayArea& display : control.displays())
        screens.append({display.frame, display.visible});
    return screens;
}

WindowResize::Outcome WindowResize::apply(const QString& preset, std::uint32_t windowID, qint32 pid,
                                          const QList<ScreenFrame>& screens, Services services)
{
    const QSizeF size = WindowSizing::presets().value(preset, WindowSizing::presets().value(WindowSizing::defaultPreset));
    const QRectF listed = AccessibilityOutline::bounds(services.windows, windowID).value_or(QRectF());
    const auto giveUp = [&] {
        WindowSizing::Report report;
        report.requested = preset;
        report.width = int(listed.width());
        report.height = int(listed.height());
        report.reason = WindowSizing::Report::Reason::notResizable;
        return Outcome {report, std::nullopt};
    };

    AccessibilityOutline reader(services.accessibility, services.windows, pid, windowID);
    const std::optional<AXElement> element = reader.window();
    if (!element)
        return giveUp();
    std::optional<QRectF> current = AccessibilityOutline::bounds(services.windows, windowID);
    if (!current)
        current = reader.frame(*element);
    if (!current)
        return giveUp();
    services.accessibility.setMessagingTimeout(*element, std::chrono::seconds(1));
    if (reader.attribute(*element, ax::attribute::fullScreen).boolean() == true)
        return giveUp();
    // The window manager sizes the window, so it says whether the size can change: toolkits
    // tell accessibility inconsistently (a browser's window says it cannot). One the manager
    // holds maximised or full screen keeps its size whatever is asked.
    const std::optional<WindowFrameState> state = services.control.frameState(windowID);
    if (!state || state->fullScreen || state->maximized || !state->resizable)
        return giveUp();

    if (screens.isEmpty())
        return giveUp();
    const ScreenFrame* chosen = &screens.front();
    for (const ScreenFrame& screen : screens)
        if (area(screen.frame.intersected(*current)) > area(chosen->frame.intersected(*current)))
            chosen = &screen;
    if (area(chosen->frame.intersected(*current)) <= 0)
        return giveUp();

    // The whole frame, decorations included, has to fit the visible area.
    const QMargins& extents = state->extents;
    const QSizeF decorations(extents.left() + extents.right(), extents.top() + extents.bottom());
    const QSizeF target = WindowSizing::fit(size, chosen->visible.size() - decorations);
    if (WindowSizing::close(current->size(), target))
        return {WindowSizing::report(preset, size, target, current->size(), current->size()), std::nullopt};
    const QRectF currentFrame = current->marginsAdded(QMarginsF(extents));
    const QPointF frameOrigin = WindowSizing::origin(target + decorations, currentFrame, chosen->visible);
    const QRectF wanted(frameOrigin + QPointF(extents.left(), extents.top()), target);

    const std::optional<QRectF> landed = FrameSetter(services, windowID).set(wanted);
    const QSizeF after = landed ? landed->size() : current->size();
    WindowResize undo {*element, windowID, *current};
    const WindowSizing::Report report = WindowSizing::report(preset, size, target, current->size(), after);
    if (report.resized)
        return {report, undo};
    // The application kept its size, but the window may have moved.
    undo.restore(services);
    return {report, std::nullopt};
}

bool WindowResize::restore(Services services) const
{
    // Gone is what the window list says; a frame that cannot be read is no proof of it.
    if (!services.windows.window(windowID))
        return true;
    const std::optional<QRectF> landed = FrameSetter(services, windowID).set(original);
    if (!landed)
        return false;
    return WindowSizing::close(landed->size(), original.size()) && WindowSizing::near(landed->topLeft(), original.topLeft());
}

} // namespace kavo
