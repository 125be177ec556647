#include "Kavo/capture/Capture.h"

#include "Kavo/capture/CaptureGuards.h"
#include "Kavo/capture/CaptureWriter.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/capture/MediaAsset.h"
#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/CaptureStream.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/ScreenCapture.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/platform/SystemError.h"
#include "Kavo/platform/WindowLevel.h"
#include "Kavo/platform/WindowServer.h"
#include "Kavo/platform/WriterError.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <vector>

#include <sys/stat.h>

namespace kavo {

namespace {

const QString alreadyRecordingText = QStringLiteral("Already recording");
const QString cannotRecordText = QStringLiteral("This source cannot be recorded. Choose another window or display.");
const QString cannotEncodeText = QStringLiteral("This computer cannot encode a video of this source.");
const QString didNotStartText = QStringLiteral("Recording did not start. Check screen recording permission.");
const QString couldNotFinishText = QStringLiteral("Capture could not finish. Any saved video remains in Movies/Kavo.");
const QString incompleteText = QStringLiteral("The saved capture is incomplete.");

QString domainOf(const std::exception_ptr& error)
{
    auto* own = dynamic_cast<const Error*>(exceptionIn(error));
    return own ? own->domain() : QString();
}

// Also a dangling link or anything else that occupies the name.
bool occupied(const QString& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(QFile::encodeName(path).toStdString(), error));
}

// Whether the point lies in the rectangle, its right and bottom edges excluded, so that a
// point on the border of two displays belongs to one of them only.
bool containsPoint(const QRectF& rect, const QPointF& point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

bool isFinite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

double area(const QRectF& rect)
{
    return rect.width() * rect.height();
}

// Whether two rectangles have any intersection at all, a shared edge or corner included (unlike
// QRectF::intersects, which wants an overlap).
bool meets(const QRectF& a, const QRectF& b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

} // namespace

Capture::Capture(ScreenCapture& screenCapture, WindowServer& windowServer, Clock& clock)
    : m_screenCapture(screenCapture)
    , m_windowServer(windowServer)
    , m_clock(clock)
    , m_dispatcher(QAbstractEventDispatcher::instance())
{
    canEncode = [](const CaptureEncoding& encoding) { return CaptureWriter::canEncode(encoding); };
    makeWriter = [this](const QString& path, const CaptureEncoding& encoding) {
        return std::make_shared<CaptureWriter>(path, encoding, CaptureWriter::defaultInputCapacity,
                                               CaptureWriter::Source::live, m_clock);
    };
}

Capture::~Capture()
{
    m_alive.reset();
    m_layerWatch.cancel();
    // The writer may outlive this (its stream holds it); its callbacks must not reach here.
    if (const auto writer = m_writer) {
        writer->queue().sync([&writer] {
            writer->onFirstFrame = nullptr;
            writer->onFailure = nullptr;
        });
    }
}

std::optional<qint64> Capture::elapsedMs() const
{
    if (!m_startedMonotonic)
        return std::nullopt;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.monotonic() - *m_startedMonotonic);
    return std::max<qint64>(elapsed.count(), 0);
}

QCoro::Task<void> Capture::start(CaptureSource source, QString file, Cancellation cancellation)
{
    if (m_stream || m_starting)
        throw KavoError(alreadyRecordingText);
    m_starting = true;
    struct Starting {
        bool& flag;
        ~Starting() { flag = false; }
    } starting{m_starting};

    // A new start forgets the last recording, so that a start that fails early leaves nothing
    // of it for a later stop to report as this recording's.
    m_stopTask = {};
    m_durationMs = 0;
    m_started.reset();
    m_startedMonotonic.reset();
    m_failure = nullptr;
    m_layerWatch.cancel();
    m_layerWatch = {};
    m_layers = {};
    m_writer.reset();
    m_file.clear();

    StreamConfiguration configuration;
    const Target target = co_await withPopups(m_screenCapture, source, configuration);

    // Global points are X pixels: the scale is 1.
    const std::vector<CaptureEncoding> candidates =
        CaptureEncoding::candidates(target.points.width(), target.points.height(), 1.0);
    if (candidates.empty())
        throw KavoError(cannotRecordText);
    std::vector<CaptureEncoding> usable;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(usable),
                 [this](const CaptureEncoding& encoding) { return canEncode(encoding); });
    if (usable.empty())
        throw KavoError(cannotEncodeText);

    m_region = target.region;
    configuration.queueDepth = 6;
    configuration.showsCursor = m_showsCursor;

    for (size_t index = 0; index < usable.size(); ++index) {
        const CaptureEncoding& encoding = usable[index];
        const bool last = index + 1 == usable.size();
        // Only a file this attempt made may be deleted after a rejection.
        const bool existed = occupied(file);
        std::exception_ptr rejection;
        try {
            co_await attempt(target.filter, configuration, encoding, file, cancellation);
            rejection = nullptr;
        } catch (const EncoderRejected& rejected) {
            rejection = rejected.underlying;
        }
        if (!rejection)
            break;
        qCInfo(kavoLog).noquote() << QStringLiteral("encoder rejected %1x%2; %3")
                                         .arg(encoding.size.width)
                                         .arg(encoding.size.height)
                                         .arg(last ? QStringLiteral("no smaller size")
                                                   : QStringLiteral("trying a smaller size"));
        if (!existed)
            QFile::remove(file);
        if (last)
            throw KavoError(CaptureGuards::describe(rejection));
    }

    if (m_region && !source.windowIDs.isEmpty()) {
        const std::uint32_t windowID = source.windowIDs.first();
        if (const auto window = m_windowServer.window(windowID); window && window->ownerPID > 0) {
            watchLayers(windowID, window->ownerPID, *m_region);
            co_return;
        }
    }
    m_layers = {};
}

QCoro::Task<void> Capture::attempt(const ContentFilter& filter, StreamConfiguration& configuration,
                                   const CaptureEncoding& encoding, const QString& file, Cancellation cancellation)
{
    std::shared_ptr<CaptureWriter> writer;
    try {
        writer = makeWriter(file, encoding);
    } catch (const WriterError& error) {
        // Something else's file is in the way: no smaller size can help, and it is not ours.
        if (error.code() == WriterError::fileExists)
            throw;
        throw EncoderRejected{std::current_exception()};
    } catch (...) {
        throw EncoderRejected{std::current_exception()};
    }
    writer->configure(configuration);
    m_width = encoding.size.width;
    m_height = encoding.size.height;
    installCallbacks(writer);

    std::shared_ptr<CaptureStream> stream;
    try {
        stream = m_screenCapture.makeStream(filter, configuration, this);
        stream->addOutput(writer, writer->queue());
    } catch (...) {
        writer->cancel();
        throw;
    }

    m_failure = nullptr;
    m_started.reset();
    m_startedMonotonic.reset();
    m_durationMs = 0;
    m_stopTask = {};
    m_file = file;
    m_writer = writer;
    m_stream = stream;

    std::exception_ptr failed;
    try {
        co_await stream->start();
        co_await waitForFirstFrame(writer, stream, cancellation);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed)
        co_return;

    // A stop that came meanwhile owns the stream and the writer now.
    if (m_stream == stream && !m_stopTask) {
        m_stream.reset();
        m_writer.reset();
        m_stopTask = {};
        try {
            co_await stream->stop();
        } catch (...) {
        }
        writer->cancel();
    }
    std::rethrow_exception(failed);
}

QCoro::Task<void> Capture::waitForFirstFrame(std::shared_ptr<CaptureWriter> writer,
                                             std::shared_ptr<CaptureStream> stream, Cancellation cancellation)
{
    int polls = 0;
    for (;;) {
        cancellation.check();
        // A stop ended the recording before its first frame: the start did not start, which is
        // what its caller reports (the stop gives its own result to its own callers).
        if (m_writer != writer || m_stream != stream || m_stopTask)
            throw KavoError(didNotStartText);
        if (m_failure) {
            if (!m_started && domainOf(m_failure) == WriterError::errorDomain)
                throw EncoderRejected{m_failure};
            std::rethrow_exception(m_failure);
        }
        if (m_started)
            co_return;
        if (!co_await m_clock.sleep(firstFramePoll, cancellation))
            throw CancelledError();
        if (++polls == firstFramePolls)
            throw KavoError(didNotStartText);
    }
}

void Capture::installCallbacks(const std::shared_ptr<CaptureWriter>& writer)
{
    // Called on the writer's queue: each only posts to the GUI thread, naming its own writer.
    const std::weak_ptr<CaptureWriter> which = writer;
    const std::weak_ptr<const bool> alive = m_alive;
    QAbstractEventDispatcher* const dispatcher = m_dispatcher;
    writer->onFirstFrame = [this, which, alive, dispatcher] {
        QMetaObject::invokeMethod(
            dispatcher,
            [this, which, alive] {
                if (!alive.expired())
                    firstFrameWritten(which);
            },
            Qt::QueuedConnection);
    };
    writer->onFailure = [this, which, alive, dispatcher](std::exception_ptr error) {
        QMetaObject::invokeMethod(
            dispatcher,
            [this, which, alive, error] {
                if (!alive.expired())
                    writerFailed(which, error);
            },
            Qt::QueuedConnection);
    };
}

void Capture::firstFrameWritten(const std::weak_ptr<CaptureWriter>& writer)
{
    if (writer.lock() != m_writer || !m_writer || m_started)
        return;
    m_started = m_clock.now();
    m_startedMonotonic = m_clock.monotonic();
}

void Capture::writerFailed(const std::weak_ptr<CaptureWriter>& writer, std::exception_ptr error)
{
    if (writer.lock() != m_writer || !m_writer)
        return;
    m_failure = error;
    // Before the first frame the start itself fails with it; the callbacks are not told.
    if (m_started)
        report(error);
}

void Capture::streamDidStop(CaptureStream& stream, std::exception_ptr error)
{
    if (&stream != m_stream.get())
        return;
    const std::weak_ptr<CaptureStream> which = m_stream;
    post([this, which, error] {
        if (!m_stream || which.lock() != m_stream)
            return;
        m_failure = error;
        report(error);
    });
}

void Capture::report(std::exception_ptr error)
{
    if (onFailureError)
        onFailureError(error);
    if (onFailure)
        onFailure(CaptureGuards::describe(error));
}

void Capture::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(
        m_dispatcher,
        [alive = std::weak_ptr<const bool>(m_alive), work = std::move(work)] {
            if (!alive.expired())
                work();
        },
        Qt::QueuedConnection);
}

QCoro::Task<QString> Capture::stop()
{
    if (!m_stopTask) {
        m_layerWatch.cancel();
        m_layerWatch = {};
        // What is stopped is what runs now; the host clock gives the file's end.
        m_stopTask = spawn(&Capture::finishRecording, this, m_stream, m_writer, m_file, m_clock.monotonic());
    }
    const TaskHandle<QString> task = m_stopTask;
    co_return co_await task.result();
}

QCoro::Task<QString> Capture::finishRecording(std::shared_ptr<CaptureStream> stream,
                                              std::shared_ptr<CaptureWriter> writer, QString file,
                                              std::chrono::nanoseconds end)
{
    if (stream) {
        try {
            co_await stream->stop();
        } catch (...) {
        }
    }

    std::exception_ptr failed;
    if (!writer || file.isEmpty()) {
        failed = std::make_exception_ptr(KavoError(couldNotFinishText));
    } else {
        std::exception_ptr thrown;
        try {
            co_await writer->finish(end);
            co_await validated(file);
        } catch (...) {
            thrown = std::current_exception();
        }
        if (thrown) {
            failed = std::make_exception_ptr(
                m_failure ? KavoError(CaptureGuards::describe(m_failure))
                          : KavoError(couldNotFinishText + QLatin1Char(' ') + describe(thrown)));
        }
    }

    if (stream && m_stream == stream)
        m_stream.reset();
    if (failed)
        std::rethrow_exception(failed);
    co_return file;
}

QCoro::Task<void> Capture::validated(QString file)
{
    const double seconds = co_await MediaAsset::duration(file);
    if (!std::isfinite(seconds) || seconds <= 0)
        throw KavoError(incompleteText);
    m_durationMs = qint64(seconds * 1000);
    if (::chmod(QFile::encodeName(file).constData(), 0600) != 0)
        throw SystemError(errno, file);
}

QCoro::Task<Capture::Target> Capture::withPopups(ScreenCapture& screenCapture, CaptureSource source,
                                                 StreamConfiguration& configuration)
{
    const Target own{source.filter, std::nullopt, source.filter.contentRect.size()};
    if (source.windowIDs.isEmpty())
        co_return own;

    std::optional<ShareableContent> content;
    try {
        content = co_await screenCapture.shareableContent(true, false);
    } catch (...) {
    }
    if (!content)
        co_return own;
    const ShareableWindow* window = content->window(source.windowIDs.first());
    if (!window)
        co_return own;

    const Target alone{ContentFilter::forWindow(window->windowID, window->frame), std::nullopt, window->frame.size()};
    if (!window->onScreen || !window->owningApplication)
        co_return alone;
    const QPointF centre = window->frame.center();
    const auto display = std::find_if(content->displays.cbegin(), content->displays.cend(),
                                      [&](const ShareableDisplay& d) { return containsPoint(d.frame, centre); });
    if (display == content->displays.cend())
        co_return alone;

    const QRectF region = CaptureLayers::region(window->frame, display->frame);
    configuration.sourceRect = region.translated(-display->frame.topLeft());
    const ShareableApplication& application = *window->owningApplication;
    co_return Target{ContentFilter::forApplication(display->displayID, display->frame, application.pid,
                                                   application.applicationID),
                     region, region.size()};
}

void Capture::watchLayers(std::uint32_t windowID, qint64 pid, QRectF region)
{
    m_layerWatch.cancel();
    m_layers = {};
    m_layerWatch = spawn(&Capture::watch, std::weak_ptr<const bool>(m_alive), this, windowID, pid, region);
}

QCoro::Task<void> Capture::watch(std::weak_ptr<const bool> alive, Capture* capture, std::uint32_t windowID,
                                 qint64 pid, QRectF region, Cancellation cancellation)
{
    Clock* clock = nullptr;
    for (;;) {
        if (cancellation.isCancelled() || alive.expired())
            co_return;
        if (!clock)
            clock = &capture->m_clock;
        capture->sampleLayers(windowID, pid, region);
        // A sleep cut short is the cancellation, seen at the top.
        co_await clock->sleep(layerInterval, cancellation);
    }
}

void Capture::sampleLayers(std::uint32_t windowID, qint64 pid, const QRectF& region)
{
    // One read of the whole list per pass, front to back.
    const QList<WindowInfo> windows = m_windowServer.onScreenWindows();
    QList<CaptureLayers::Entry> entries;
    std::optional<QRectF> mainFrame;
    for (const WindowInfo& window : windows) {
        const QRectF& bounds = window.bounds;
        if (window.ownerPID != pid || !isFinite(bounds) || bounds.width() <= 20 || bounds.height() <= 20
            || !meets(bounds, region))
            continue;
        if (window.number == windowID) {
            entries.append({bounds, windowRadius, QStringLiteral("window")});
            mainFrame = bounds;
            continue;
        }
        if (window.layer == WindowLevel::mainMenu || window.layer == WindowLevel::status)
            continue;
        if (window.layer != WindowLevel::normal) {
            if (window.alpha >= 0.97)
                entries.append({bounds, popupRadius, QStringLiteral("popup")});
            continue;
        }
        // Another window of the application counts only behind the shared one, over it and
        // smaller: a sheet or a panel, not a second main window.
        if (mainFrame && meets(bounds, *mainFrame) && area(bounds) < area(*mainFrame))
            entries.append({bounds, windowRadius, QStringLiteral("window")});
    }
    std::reverse(entries.begin(), entries.end());
    m_layers.note(elapsedMs().value_or(0), CaptureLayers::rects(entries, region));
}

} // namespace kavo
