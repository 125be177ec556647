#include "Kavo/platform/linux/x11/X11CaptureStream.h"

#include "Kavo/platform/CaptureStreamDelegate.h"
#include "Kavo/platform/CaptureStreamOutput.h"
#include "Kavo/platform/task/SerialQueue.h"
#include "Kavo/platform/task/SharedResult.h"
#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/platform/linux/x11/CompositionPlan.h"
#include "Kavo/platform/linux/x11/FrameConverter.h"
#include "Kavo/platform/linux/x11/X11Compositor.h"
#include "Kavo/platform/linux/x11/X11Connection.h"
#include "Kavo/platform/linux/x11/X11Displays.h"
#include "Kavo/platform/linux/x11/X11WindowStack.h"

#include <QMetaObject>
#include <QObject>

#include <xcb/damage.h>
#include <xcb/randr.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavo {

using namespace std::chrono_literals;

struct X11CaptureStream::Shared {
    QByteArray displayName;
    ContentFilter filter;
    StreamConfiguration configuration;
    X11CaptureStream* stream = nullptr;

    std::mutex mutex;
    std::vector<std::pair<std::shared_ptr<CaptureStreamOutput>, SerialQueue*>> outputs;

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> delivering{true};
    std::atomic<int> inFlight{0};
    int wake = -1; // eventfd: stop() rings it
    SharedResult<void> started;
    SharedResult<void> finished;
};

namespace {

// A newly redirected window is damaged at once (the server copies what was visible into its
// new pixmap) and again when the application has repainted what was covered. The first frame
// of it waits until its damage has been quiet for a moment, but never long.
constexpr std::chrono::nanoseconds settleQuiet = 20ms;
constexpr std::chrono::nanoseconds settleLimit = 100ms;

StreamError noSource()
{
    return StreamError(StreamError::noCaptureSource, QStringLiteral("The captured window or display is gone."));
}

StreamError connectionLost()
{
    return StreamError(StreamError::systemStoppedStream, QStringLiteral("The connection to the X server was lost."));
}

// Hands the frames to the outputs, in the order they were taken, from a thread of its own
// that also converts their pixels: the capture thread goes on to read the next frame from the
// server while this one is converted.
class Delivery {
public:
    // Three spare buffers are kept for reuse (the ones the outputs hold are theirs until they
    // drop them): enough that a steady stream does not allocate, few enough to stay small.
    explicit Delivery(X11CaptureStream::Shared& shared)
        : m_shared(shared), m_converter(3), m_thread([this] { run(); })
    {
    }

    // Finishes what it was given.
    ~Delivery()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // A frame as it is (idle, blank).
    void post(CaptureFrame frame) { push(Job{std::move(frame), std::nullopt}); }

    // A complete frame whose pixels are still to be converted. Waits until the conversion
    // before it is done, so that the compositor's buffer of that frame can be reused.
    void post(std::chrono::nanoseconds time, const X11Compositor::Image& image)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_converting == 0; });
        ++m_converting;
        m_jobs.push_back(Job{CaptureFrame{FrameStatus::complete, time, nullptr}, image});
        lock.unlock();
        m_changed.notify_all();
    }

private:
    struct Job {
        CaptureFrame frame;
        std::optional<X11Compositor::Image> image;
    };

    void push(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_changed.notify_all();
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (job.image) {
                const auto& image = *job.image;
                job.frame.pixels = m_converter.convert(image.data, image.stride, image.width, image.height,
                                                       m_shared.configuration.pixelFormat);
                {
                    std::lock_guard lock(m_mutex);
                    --m_converting;
                }
                m_changed.notify_all();
            }
            deliver(job.frame);
        }
    }

    void deliver(const CaptureFrame& frame)
    {
        std::vector<std::pair<std::shared_ptr<CaptureStreamOutput>, SerialQueue*>> outputs;
        {
            std::lock_guard lock(m_shared.mutex);
            outputs = m_shared.outputs;
        }
        X11CaptureStream::Shared* shared = &m_shared;
        for (auto& [output, queue] : outputs) {
            ++m_shared.inFlight;
            queue->async([shared, output = output, frame] {
                if (shared->delivering)
                    output->stream(*shared->stream, frame);
                --shared->inFlight;
            });
        }
    }

    X11CaptureStream::Shared& m_shared;
    FrameConverter m_converter;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    int m_converting = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

// The stream's thread: one connection, its compositor, and the damage it listens to.
class CaptureThread {
public:
    explicit CaptureThread(X11CaptureStream::Shared& shared)
        : m_shared(shared), m_connection(shared.displayName), m_stack(m_connection), m_compositor(m_connection),
          m_delivery(shared)
    {
        if (!m_connection.canCapture())
            throw StreamError(StreamError::failedToStart,
                              QStringLiteral("The X server lacks Composite, Damage, XFixes, Render or RandR."));
    }

    void prepare()
    {
        xcb_connection_t* c = m_connection.get();
        const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, m_connection.root(), XCB_CW_EVENT_MASK, &rootEvents);
        xcb_randr_select_input(c, m_connection.root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        const auto& filter = m_shared.filter;
        if (filter.kind == ContentFilter::Kind::window) {
            // Its destruction must reach us wherever the window manager put it.
            const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            auto error = xcb_request_check(
                c, xcb_change_window_attributes_checked(c, filter.windowID, XCB_CW_EVENT_MASK, &events));
            if (error) {
                std::free(error);
                throw noSource();
            }
        } else if (filter.kind == ContentFilter::Kind::none) {
            throw StreamError(StreamError::invalidParameter, QStringLiteral("The stream has no content filter."));
        }
        readDisplays();
        if (filter.kind != ContentFilter::Kind::window && !hasDisplay())
            throw noSource();
        restack();
    }

    // A frame goes out as soon as something changed and the minimum interval since the last
    // frame's slot has passed, so a window that paints at the frame rate is caught every time rather
    // than on whichever tick happens to follow its paint. A whole interval without a change
    // gives an idle frame.
    void loop()
    {
        const auto interval = std::max(m_shared.configuration.minimumFrameInterval, std::chrono::nanoseconds(1ms));
        const bool cursor = m_shared.configuration.showsCursor;
        auto last = SystemClock::hostTime() - interval;
        auto lastCheck = SystemClock::hostTime();
        auto nextPointerCheck = lastCheck;
        while (!m_shared.stopRequested) {
            const auto before = SystemClock::hostTime();
            const auto earliest = last + interval;
            auto until = last + 2 * interval; // the idle frame's time
            if (cursor)
                until = std::min(until, nextPointerCheck);
            if (before < earliest)
                until = earliest;
            else if (m_dirty && !settling(before))
                until = before;
            if (until > before)
                wait(until);
            if (m_shared.stopRequested)
                break;
            handleEvents();
            if (m_connection.hasError())
                throw connectionLost();
            const auto now = SystemClock::hostTime();
            // Monitors and the stack are also looked at once a second, in case an event was missed.
            if (now - lastCheck >= 1s) {
                lastCheck = now;
                m_restack = true;
                readDisplays();
            }
            if (m_shared.filter.kind != ContentFilter::Kind::window && !hasDisplay())
                throw noSource();
            if (now < earliest)
                continue;
            // The pointer moves without damage; it is looked at once an interval.
            if (cursor && now >= nextPointerCheck) {
                nextPointerCheck = now + interval;
                if (m_compositor.pointerMoved())
                    m_dirty = true;
            }
            if (m_restack)
                restack();
            // Frames keep to a grid of intervals, so that waking a little late does not add up
            // to a lower rate; after a longer gap the grid starts afresh.
            if (frame(now, now >= last + 2 * interval))
                last = now - earliest < interval ? earliest : now;
        }
    }

private:
    bool hasDisplay() const
    {
        for (const auto& d : m_displays)
            if (d.displayID == m_shared.filter.displayID)
                return true;
        return false;
    }

    void readDisplays()
    {
        if (auto displays = X11Displays::read(m_connection))
            m_displays = *displays;
        else if (m_connection.hasError())
            throw connectionLost();
    }

    void restack()
    {
        auto stack = m_stack.read();
        if (!stack)
            throw connectionLost();
        m_entries = std::move(*stack);
        // Windows redirected now show blank where they were covered until they repaint; the
        // first frame of them waits for that (briefly), so a recording does not start with holes.
        const auto fresh = m_compositor.unredirected(m_shared.filter, m_entries);
        for (xcb_window_t window : fresh) {
            watch(window);
            if (!m_delivered)
                m_settling.insert(window);
        }
        // Only the first frame waits: a window that appears later is painting itself anyway, and
        // a recording must not stall when a menu opens.
        if (!m_settling.empty() && !m_delivered) {
            m_settleDeadline = SystemClock::hostTime() + settleLimit;
            m_quietUntil = std::chrono::nanoseconds(0);
        }
        m_compositor.redirect(m_shared.filter, m_entries);
        m_restack = false;
        m_dirty = true;
    }

    void watch(xcb_window_t window)
    {
        if (m_damage.contains(window))
            return;
        xcb_connection_t* c = m_connection.get();
        const xcb_damage_damage_t damage = xcb_generate_id(c);
        xcb_damage_create(c, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        m_damage.emplace(window, damage);
    }

    void wait(std::chrono::nanoseconds until)
    {
        const auto now = SystemClock::hostTime();
        const auto left = until > now ? until - now : std::chrono::nanoseconds(0);
        pollfd fds[2] = {{xcb_get_file_descriptor(m_connection.get()), POLLIN, 0}, {m_shared.wake, POLLIN, 0}};
        if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(m_connection.get())) {
            m_pending.push_back(queued);
            return;
        }
        // Requests made since the last round trip (redirection, damage) must reach the server
        // before we sleep on its answer.
        xcb_flush(m_connection.get());
        const timespec timeout{time_t(left.count() / 1000000000), long(left.count() % 1000000000)};
        ::ppoll(fds, 2, &timeout, nullptr);
    }

    void handleEvents()
    {
        xcb_connection_t* c = m_connection.get();
        const auto& ext = m_connection.extensions();
        auto handle = [&](xcb_generic_event_t* event) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == ext.damageEvent + XCB_DAMAGE_NOTIFY) {
                auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                xcb_damage_subtract(c, notify->damage, XCB_NONE, XCB_NONE);
                if (m_settleDeadline.count()) {
                    m_settling.erase(notify->drawable);
                    m_quietUntil = SystemClock::hostTime() + settleQuiet;
                }
                m_dirty = true;
            } else if (type == XCB_DESTROY_NOTIFY) {
                auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                if (m_shared.filter.kind == ContentFilter::Kind::window && destroyed->window == m_shared.filter.windowID)
                    m_gone = true;
                m_restack = true;
            } else if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY ||
                       type == XCB_CREATE_NOTIFY || type == XCB_REPARENT_NOTIFY || type == XCB_CIRCULATE_NOTIFY) {
                m_restack = true;
            } else if (ext.randr && (type == ext.randrEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                     type == ext.randrEvent + XCB_RANDR_NOTIFY)) {
                m_displaysChanged = true;
            }
            std::free(event);
        };
        for (auto* event : m_pending)
            handle(event);
        m_pending.clear();
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            handle(event);
        if (m_gone)
            throw noSource();
        if (m_displaysChanged) {
            m_displaysChanged = false;
            readDisplays();
        }
    }

    bool settling(std::chrono::nanoseconds now)
    {
        const bool waiting = m_settleDeadline.count() && now < m_settleDeadline &&
                             (!m_settling.empty() || now < m_quietUntil);
        if (!waiting) {
            m_settling.clear();
            m_settleDeadline = std::chrono::nanoseconds(0);
            m_quietUntil = std::chrono::nanoseconds(0);
        }
        return waiting;
    }

    // Delivers the frame of this moment when there is one to deliver: a complete (or blank)
    // frame after a change, else an idle frame when one is due. Gives whether it delivered.
    bool frame(std::chrono::nanoseconds now, bool idleDue)
    {
        const auto& configuration = m_shared.configuration;
        const int limit = std::max(1, configuration.queueDepth) * std::max<int>(1, outputCount());
        if (!m_dirty || settling(now) || m_shared.inFlight >= limit) {
            if (!idleDue)
                return false;
            m_delivery.post(CaptureFrame{FrameStatus::idle, now, nullptr});
            return true;
        }
        const CompositionScene scene = m_compositor.scene(m_entries, m_displays, configuration.showsCursor);
        const auto plan = CompositionPlan::make(m_shared.filter, configuration, scene);
        if (plan.outcome == CompositionPlan::Outcome::noSource)
            throw noSource();
        watchDamage(plan);
        m_dirty = false;
        if (plan.outcome == CompositionPlan::Outcome::blank) {
            m_delivery.post(CaptureFrame{FrameStatus::blank, now, nullptr});
            return true;
        }
        const auto image = m_compositor.compose(plan);
        if (!image) {
            if (m_connection.hasError())
                throw connectionLost();
            m_dirty = true; // a window went away under us; the next pass restacks
            m_restack = true;
            return false;
        }
        m_delivery.post(now, *image);
        m_delivered = true;
        return true;
    }

    // Damage is asked for on exactly the windows the frame was drawn from.
    void watchDamage(const CompositionPlan& plan)
    {
        xcb_connection_t* c = m_connection.get();
        std::unordered_set<xcb_window_t> wanted;
        for (std::uint32_t window : plan.windows())
            wanted.insert(window);
        for (auto it = m_damage.begin(); it != m_damage.end();) {
            if (!wanted.contains(it->first)) {
                xcb_damage_destroy(c, it->second);
                it = m_damage.erase(it);
            } else {
                ++it;
            }
        }
        for (xcb_window_t window : wanted)
            watch(window);
    }

    int outputCount()
    {
        std::lock_guard lock(m_shared.mutex);
        return int(m_shared.outputs.size());
    }

    X11CaptureStream::Shared& m_shared;
    X11Connection m_connection;
    X11WindowStack m_stack;
    X11Compositor m_compositor;
    Delivery m_delivery; // after the compositor: it finishes converting before the buffers go
    QList<X11StackEntry> m_entries;
    QList<ShareableDisplay> m_displays;
    std::unordered_map<xcb_window_t, xcb_damage_damage_t> m_damage;
    std::vector<xcb_generic_event_t*> m_pending;
    std::unordered_set<xcb_window_t> m_settling;
    std::chrono::nanoseconds m_settleDeadline{0};
    std::chrono::nanoseconds m_quietUntil{0};
    bool m_delivered = false; // a complete frame went out
    bool m_dirty = true;
    bool m_restack = true;
    bool m_gone = false;
    bool m_displaysChanged = false;
};

} // namespace

X11CaptureStream::X11CaptureStream(QByteArray displayName, ContentFilter filter, StreamConfiguration configuration,
                                   CaptureStreamDelegate* delegate)
    : m_displayName(std::move(displayName)), m_filter(std::move(filter)), m_configuration(std::move(configuration)),
      m_delegate(delegate), m_shared(std::make_shared<Shared>()), m_context(std::make_unique<QObject>())
{
    m_shared->displayName = m_displayName;
    m_shared->filter = m_filter;
    m_shared->configuration = m_configuration;
    m_shared->stream = this;
    m_shared->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

X11CaptureStream::~X11CaptureStream()
{
    m_shared->delivering = false;
    m_shared->stopRequested = true;
    if (m_shared->wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_shared->wake, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    // Frames still queued name this stream; they must have run out before it goes.
    std::vector<SerialQueue*> queues;
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto& [output, queue] : m_shared->outputs)
            queues.push_back(queue);
    }
    for (SerialQueue* queue : queues)
        queue->sync([] {});
    if (m_shared->wake >= 0)
        ::close(m_shared->wake);
}

void X11CaptureStream::addOutput(std::shared_ptr<CaptureStreamOutput> output, SerialQueue& queue)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->outputs.emplace_back(std::move(output), &queue);
}

QCoro::Task<void> X11CaptureStream::start()
{
    if (m_thread.joinable())
        throw StreamError(StreamError::attemptToStartStreamState, QStringLiteral("The stream was already started."));
    auto shared = m_shared;
    m_thread = std::thread([this, shared] {
        try {
            CaptureThread capture(*shared);
            capture.prepare();
            shared->started.setValue();
            capture.loop();
        } catch (...) {
            const auto error = std::current_exception();
            if (!shared->started.isReady())
                shared->started.setError(error);
            else if (!shared->stopRequested)
                report(error);
        }
        if (shared->stopRequested) {
            // Nothing may reach an output once stop() returns.
            shared->delivering = false;
            std::vector<SerialQueue*> queues;
            {
                std::lock_guard lock(shared->mutex);
                for (auto& [output, queue] : shared->outputs)
                    queues.push_back(queue);
            }
            for (SerialQueue* queue : queues)
                queue->sync([] {});
        }
        shared->finished.setValue();
    });
    auto started = shared->started;
    co_await started.wait();
}

QCoro::Task<void> X11CaptureStream::stop()
{
    if (!m_thread.joinable())
        co_return;
    auto shared = m_shared;
    shared->delivering = false;
    shared->stopRequested = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(shared->wake, &one, sizeof one);
    auto finished = shared->finished;
    co_await finished.wait();
    if (m_thread.joinable())
        m_thread.join();
}

void X11CaptureStream::report(std::exception_ptr error)
{
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, error] {
            if (m_delegate && !m_shared->stopRequested)
                m_delegate->streamDidStop(*this, error);
        },
        Qt::QueuedConnection);
}

} // namespace kavo
