#include "Kavo/capture/CaptureWriter.h"

#include "Kavo/capture/KavoError.h"
#include "Kavo/capture/Mp4Muxer.h"
#include "Kavo/capture/VideoEncoder.h"
#include "Kavo/platform/AppInfo.h"
#include "Kavo/platform/SystemClock.h"
#include "Kavo/platform/UserDefaults.h"

#include <QSettings>

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>

namespace kavo {

namespace {

constexpr std::int64_t keyFrameDistance = 2 * std::int64_t(VideoEncoder::ticksPerSecond);

// Nanoseconds of the host clock in the encoder's ticks, rounded to the nearest.
std::int64_t ticks(std::chrono::nanoseconds duration)
{
    constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
    const std::int64_t scaled = duration.count() * VideoEncoder::ticksPerSecond;
    return (scaled + (scaled >= 0 ? 1 : -1) * nanosecondsPerSecond / 2) / nanosecondsPerSecond;
}

// A buffer the encoder can read: known format, a size, and planes inside its memory.
bool isValid(const FrameBuffer* pixels)
{
    if (!pixels || pixels->width <= 0 || pixels->height <= 0)
        return false;
    const int planes = pixels->format == PixelFormat::nv12 ? 2 : 1;
    for (int plane = 0; plane < planes; ++plane) {
        const int rows = plane == 0 ? pixels->height : (pixels->height + 1) / 2;
        const int minimumStride = pixels->format == PixelFormat::bgra ? pixels->width * 4
                                                                      : ((pixels->width + 1) / 2) * 2;
        const qsizetype stride = pixels->strides[size_t(plane)];
        const qsizetype offset = pixels->offsets[size_t(plane)];
        if (stride < minimumStride || offset < 0 || offset + stride * rows > qsizetype(pixels->data.size()))
            return false;
    }
    return true;
}

} // namespace

CaptureWriter::CaptureWriter(const QString& path, const CaptureEncoding& encoding, int inputCapacity)
    : m_path(path)
    , m_encoding(encoding)
    , m_inputCapacity(std::max(inputCapacity, 0))
    , m_queue(std::make_unique<SerialQueue>(QLatin1String(AppInfo::id) + QStringLiteral(".capture-writer")))
{
    m_muxer = std::make_unique<Mp4Muxer>(path);
    try {
        m_encoder = std::make_unique<VideoEncoder>(encoding);
        m_muxer->start(m_encoder->context());
    } catch (...) {
        m_encoder.reset();
        m_muxer->discard();
        throw;
    }
    m_thread = std::thread([this] { encodeLoop(); });
}

CaptureWriter::~CaptureWriter()
{
    m_queue->sync([this] {
        m_finishing = true;
        onFirstFrame = nullptr;
        onFailure = nullptr;
    });
    stopWriting(false);
    m_life.reset();
    if (m_queue->isCurrent()) {
        // The last reference went with a frame handled on the queue itself, and a thread
        // cannot wait for itself: another thread stops the queue once this item has run.
        std::thread([queue = std::shared_ptr<SerialQueue>(m_queue.release())] {}).detach();
    }
}

void CaptureWriter::configure(StreamConfiguration& configuration) const
{
    configuration.width = m_encoding.size.width;
    configuration.height = m_encoding.size.height;
    configuration.pixelFormat = PixelFormat::nv12;
    configuration.colorMatrix = ColorMatrix::bt709;
    configuration.colorSpace = ColorSpace::sRGB;
    configuration.minimumFrameInterval = std::chrono::nanoseconds(std::chrono::seconds(1)) / frameRate;
}

void CaptureWriter::stream(CaptureStream&, const CaptureFrame& frame)
{
    Q_ASSERT(m_queue->isCurrent());
    append(frame);
}

// Each check ends the handling of the frame silently; only a failed append is reported.
bool CaptureWriter::append(const CaptureFrame& frame)
{
    if (m_finishing || m_failed)
        return false;
    if (!isValid(frame.pixels.get()))
        return false;
    if (frame.status != FrameStatus::complete)
        return false;
    if (!frame.time)
        return false;
    if (m_lastTime && *frame.time <= *m_lastTime)
        return false;
    if (!m_sessionStarted) {
        m_sessionStart = *frame.time;
        m_sessionStarted = true;
    }
    // The first written frame opens the file's timeline, also when the session began with a
    // frame that was dropped; two frames within one tick still get increasing times.
    std::int64_t pts = m_lastTime ? ticks(*frame.time - m_sessionStart) : 0;
    pts = std::max(pts, m_lastPts + 1);

    std::exception_ptr refused;
    {
        std::lock_guard lock(m_mutex);
        if (m_status == Status::writing) {
            if (m_inFlight >= m_inputCapacity)
                return false; // not ready: the encoder is behind, so this frame is dropped
            m_input.push_back(Pending{frame.pixels, pts});
            ++m_inFlight;
        } else {
            refused = m_error ? m_error : std::make_exception_ptr(KavoError(QStringLiteral("The recording could not be encoded.")));
        }
    }
    if (refused) {
        fail(refused);
        return false;
    }
    m_wake.notify_all();

    const bool first = !m_lastTime;
    m_lastTime = *frame.time;
    m_lastPts = pts;
    if (first && onFirstFrame)
        onFirstFrame();
    return true;
}

void CaptureWriter::fail(std::exception_ptr error)
{
    if (m_failed)
        return;
    m_failed = error;
    if (onFailure)
        onFailure(error);
}

QCoro::Task<void> CaptureWriter::finish(std::chrono::nanoseconds end)
{
    bool started = false;
    std::int64_t endPts = 0;
    std::exception_ptr failure;
    m_queue->sync([&] {
        m_finishing = true;
        started = m_sessionStarted && m_lastTime;
        if (started)
            endPts = std::max(ticks(std::max(*m_lastTime, end) - m_sessionStart), m_lastPts);
        failure = m_failed;
    });

    bool finishing = false;
    if (started && !failure) {
        std::lock_guard lock(m_mutex);
        finishing = m_status == Status::writing && m_command == Command::none;
        if (finishing) {
            m_command = Command::finish;
            m_endPts = endPts;
        }
    }
    if (finishing) {
        m_wake.notify_all();
        co_await m_written.wait();
        if (status() == Status::completed)
            co_return;
        if (const auto error = writerError())
            std::rethrow_exception(error);
        throw KavoError(QStringLiteral("The recording could not be saved."));
    }

    if (status() == Status::writing)
        stopWriting(true);
    if (failure)
        std::rethrow_exception(failure);
    if (const auto error = writerError())
        std::rethrow_exception(error);
    throw KavoError(QStringLiteral("The recording has no frames."));
}

void CaptureWriter::cancel()
{
    m_queue->sync([this] { m_finishing = true; });
    if (status() == Status::writing)
        stopWriting(true);
}

std::chrono::nanoseconds CaptureWriter::now()
{
    return SystemClock::hostTime();
}

CaptureWriter::Status CaptureWriter::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::exception_ptr CaptureWriter::writerError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void CaptureWriter::stopWriting(bool remove)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_command == Command::none)
            m_command = remove ? Command::cancel : Command::abandon;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// The encoder thread: encodes what the queue accepted, in order, until a command ends it.
void CaptureWriter::encodeLoop()
{
    for (;;) {
        std::optional<Pending> pending;
        Command command = Command::none;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_input.empty() || m_command != Command::none; });
            command = m_command;
            if (command == Command::cancel || command == Command::abandon) {
                m_input.clear();
                m_inFlight = 0;
            } else if (!m_input.empty()) {
                // Frames accepted before finishing are written before the file is completed.
                pending = std::move(m_input.front());
                m_input.pop_front();
                command = Command::none;
            }
        }

        if (pending) {
            if (status() == Status::writing)
                encodePending(*pending);
            std::lock_guard lock(m_mutex);
            m_inFlight = std::max(m_inFlight - 1, 0);
            continue;
        }

        if (command == Command::finish) {
            writeFinished(m_endPts);
        } else {
            m_encoder.reset();
            if (command == Command::cancel)
                m_muxer->discard();
            m_muxer.reset();
            std::lock_guard lock(m_mutex);
            if (m_status == Status::writing)
                m_status = Status::cancelled;
        }
        return;
    }
}

void CaptureWriter::encodePending(const Pending& pending)
{
    // Frames come only when the screen changes, so the encoder's frame count alone could let
    // key frames drift far apart: force one once 2 s of video have passed since the last.
    const bool key = !m_lastKeyPts || pending.pts - *m_lastKeyPts >= keyFrameDistance;
    if (key)
        m_lastKeyPts = pending.pts;
    try {
        m_encoder->encode(pending.pixels, pending.pts, key, [this](AVPacket* packet) {
            if (packet->flags & AV_PKT_FLAG_KEY)
                m_lastKeyPts = std::max(*m_lastKeyPts, packet->pts);
            m_muxer->write(packet);
        });
    } catch (...) {
        failWriting(std::current_exception());
    }
}

void CaptureWriter::writeFinished(std::int64_t endPts)
{
    try {
        if (status() == Status::writing) {
            m_encoder->flush([this](AVPacket* packet) { m_muxer->write(packet); });
            m_muxer->finish(endPts);
            std::lock_guard lock(m_mutex);
            m_status = Status::completed;
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_status = Status::failed;
        m_error = std::current_exception();
    }
    m_encoder.reset();
    m_muxer.reset();
    m_written.setValue();
}

void CaptureWriter::failWriting(std::exception_ptr error)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_status != Status::writing)
            return;
        m_status = Status::failed;
        m_error = error;
        m_input.clear();
        m_inFlight = 0;
    }
    // Told at once, not only when the next frame comes: an idle screen may send none for long.
    m_queue->async([this, life = std::weak_ptr<int>(m_life), error] {
        if (life.lock() && !m_finishing)
            fail(error);
    });
}

bool CaptureWriter::canEncode(const CaptureEncoding& encoding)
{
    return canEncode(encoding, *UserDefaults::store());
}

bool CaptureWriter::canEncode(const CaptureEncoding& encoding, const QSettings& settings)
{
    if (const auto maxWidth = UserDefaults::integerValue(settings, QStringLiteral("captureMaxWidth"));
        maxWidth && *maxWidth < encoding.size.width)
        return false;
    // The writer's own encoder, opened and closed: what passes here is what a recording gets.
    try {
        VideoEncoder probe(encoding);
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace kavo
