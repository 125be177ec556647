#include "Kavo/platform/linux/x11/X11ScreenCapture.h"

#include "Kavo/platform/CaptureExclusion.h"
#include "Kavo/platform/task/RunOn.h"
#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/AppInfo.h"
#include "Kavo/platform/linux/AppIDResolver.h"
#include "Kavo/platform/linux/x11/CompositionPlan.h"
#include "Kavo/platform/linux/x11/X11CaptureStream.h"
#include "Kavo/platform/linux/x11/X11Compositor.h"
#include "Kavo/platform/linux/x11/X11Connection.h"
#include "Kavo/platform/linux/x11/X11Displays.h"
#include "Kavo/platform/linux/x11/X11Property.h"
#include "Kavo/platform/linux/x11/X11WindowProbe.h"
#include "Kavo/platform/linux/x11/X11WindowStack.h"

#include "Kavo/platform/task/SystemClock.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace kavo {

namespace {

StreamError unavailable()
{
    return StreamError(StreamError::failedToStart, QStringLiteral("The X display cannot be captured."));
}

void drain(const X11Connection& connection)
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get()))
        std::free(event);
}

} // namespace

// The service's worker: one connection for listings and stills, opened again when it broke.
// Only the worker's queue touches it.
struct X11ScreenCapture::Worker {
    QByteArray displayName;
    std::unique_ptr<X11Connection> connection;
    AppIDResolver resolver;

    // Kept with the connection: what it redirected stays redirected (and current) for later
    // stills.
    std::unique_ptr<X11WindowStack> stack;
    std::unique_ptr<X11Compositor> compositor;

    X11Connection& open()
    {
        if (connection && connection->hasError()) {
            compositor.reset();
            stack.reset();
            connection.reset();
        }
        if (!connection) {
            connection = std::make_unique<X11Connection>(displayName);
            stack = std::make_unique<X11WindowStack>(*connection);
            compositor = std::make_unique<X11Compositor>(*connection);
        }
        if (!connection->canCapture())
            throw unavailable();
        return *connection;
    }

    void redirect(const ContentFilter& filter, const QList<X11StackEntry>& entries);

    ShareableContent list(bool excludingDesktopWindows, bool onScreenWindowsOnly)
    {
        X11Connection& c = open();
        // The window manager's stacking order, bottom to top; without one, its plain list.
        const auto stackingCookie = X11Property::request(c, c.root(), c.atom(X11Atom::_NET_CLIENT_LIST_STACKING), 65536);
        const auto clientsCookie = X11Property::request(c, c.root(), c.atom(X11Atom::_NET_CLIENT_LIST), 65536);
        auto displays = X11Displays::read(c);
        QList<std::uint32_t> clients = X11Property::words(c, stackingCookie);
        const QList<std::uint32_t> unordered = X11Property::words(c, clientsCookie);
        if (clients.isEmpty())
            clients = unordered;
        if (!displays)
            throw StreamError(StreamError::noDisplayList, QStringLiteral("The X server did not list its monitors."));

        std::vector<X11WindowProbe> probes;
        probes.reserve(std::size_t(clients.size()));
        for (std::uint32_t window : clients)
            probes.emplace_back(c, window,
                                X11WindowProbe::state | X11WindowProbe::facts | X11WindowProbe::owner |
                                    X11WindowProbe::identity);
        ShareableContent content;
        content.displays = *displays;
        const auto excluded = CaptureExclusion::excludedWindows();
        for (auto it = probes.rbegin(); it != probes.rend(); ++it) {
            auto result = it->result();
            if (!result)
                continue; // gone meanwhile
            const WindowFacts& facts = result->facts;
            if (excludingDesktopWindows && facts.isDesktop())
                continue;
            if (onScreenWindowsOnly && !facts.onScreen())
                continue;
            if (excluded.contains(facts.window))
                continue;
            ShareableWindow window;
            window.windowID = facts.window;
            window.title = facts.name();
            window.frame = QRectF(facts.bounds());
            window.onScreen = facts.onScreen();
            if (facts.pid > 0)
                window.owningApplication = resolver.resolve(facts.pid, result->wmClass, result->desktopFileHint);
            content.windows.append(window);
        }
        drain(c);
        return content;
    }

    QImage still(const ContentFilter& filter, const StreamConfiguration& configuration)
    {
        X11Connection& c = open();
        auto entries = stack->read();
        auto displays = X11Displays::read(c);
        if (!entries || !displays)
            throw StreamError(StreamError::systemStoppedStream, QStringLiteral("The connection to the X server was lost."));
        redirect(filter, *entries);
        const auto scene = compositor->scene(*entries, *displays, configuration.showsCursor);
        const auto plan = CompositionPlan::make(filter, configuration, scene);
        if (plan.outcome == CompositionPlan::Outcome::noSource ||
            (filter.kind == ContentFilter::Kind::window && plan.outcome == CompositionPlan::Outcome::blank))
            throw StreamError(StreamError::noCaptureSource, QStringLiteral("The window or display is not on screen."));
        QImage image(plan.output, QImage::Format_RGB32);
        if (plan.outcome == CompositionPlan::Outcome::compose) {
            const auto composed = compositor->compose(plan);
            if (!composed)
                throw StreamError(StreamError::internalError, QStringLiteral("The still could not be composed."));
            for (int y = 0; y < composed->height; ++y)
                std::memcpy(image.scanLine(y), composed->data + std::size_t(y) * composed->stride,
                            std::size_t(composed->width) * 4);
        } else {
            image.fill(Qt::black);
        }
        drain(c);
        return image;
    }
};

void X11ScreenCapture::Worker::redirect(const ContentFilter& filter, const QList<X11StackEntry>& entries)
{
    // Windows redirected now are blank where they were covered until they repaint, which the
    // redirection makes them do: wait for that, briefly.
    xcb_connection_t* c = connection->get();
    const auto fresh = compositor->unredirected(filter, entries);
    std::unordered_map<xcb_window_t, xcb_damage_damage_t> damage;
    for (xcb_window_t window : fresh) {
        const xcb_damage_damage_t id = xcb_generate_id(c);
        xcb_damage_create(c, id, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        damage.emplace(window, id);
    }
    compositor->redirect(filter, entries);
    if (fresh.isEmpty())
        return;
    xcb_flush(c);
    const std::uint8_t damageNotify = connection->extensions().damageEvent + XCB_DAMAGE_NOTIFY;
    // Each is damaged at once (the server copies what was visible) and again once repainted:
    // wait until every one was damaged and then things stay quiet a moment, never long.
    using namespace std::chrono_literals;
    std::unordered_set<xcb_window_t> waiting(fresh.begin(), fresh.end());
    const auto deadline = SystemClock::hostTime() + 100ms;
    auto quietUntil = deadline;
    while (!connection->hasError()) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == damageNotify) {
                waiting.erase(reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable);
                quietUntil = SystemClock::hostTime() + 20ms;
            }
            std::free(event);
        }
        const auto now = SystemClock::hostTime();
        if (now >= deadline || (waiting.empty() && now >= quietUntil))
            break;
        const auto until = waiting.empty() ? std::min(quietUntil, deadline) : deadline;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, int(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    }
    for (const auto& [window, id] : damage)
        xcb_damage_destroy(c, id);
}

X11ScreenCapture::X11ScreenCapture(QByteArray displayName)
    : m_displayName(std::move(displayName)), m_worker(std::make_shared<Worker>()),
      m_queue(std::make_unique<SerialQueue>(QString::fromLatin1(AppInfo::id) + QStringLiteral(".capture-service")))
{
    m_worker->displayName = m_displayName;
}

X11ScreenCapture::~X11ScreenCapture()
{
    // The queue's thread finishes its work (and drops its hold on the worker) first.
    m_queue.reset();
}

QCoro::Task<ShareableContent> X11ScreenCapture::shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly)
{
    // Named: GCC 12 destroys a capturing lambda that is a temporary of a co_await twice.
    auto listing = runOn(*m_queue, [worker = m_worker, excludingDesktopWindows, onScreenWindowsOnly] {
        return worker->list(excludingDesktopWindows, onScreenWindowsOnly);
    });
    co_return co_await std::move(listing);
}

std::shared_ptr<CaptureStream> X11ScreenCapture::makeStream(const ContentFilter& filter,
                                                            const StreamConfiguration& configuration,
                                                            CaptureStreamDelegate* delegate)
{
    return std::make_shared<X11CaptureStream>(m_displayName, filter, configuration, delegate);
}

QCoro::Task<QImage> X11ScreenCapture::screenshot(const ContentFilter& filter, const StreamConfiguration& configuration)
{
    auto taking = runOn(*m_queue, [worker = m_worker, filter, configuration] { return worker->still(filter, configuration); });
    co_return co_await std::move(taking);
}

bool X11ScreenCapture::preflightScreenCaptureAccess()
{
    try {
        X11Connection connection(m_displayName);
        const auto& e = connection.extensions();
        return e.composite && e.randr && e.xfixes;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kavo
