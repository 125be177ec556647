#pragma once

#include "Kavo/capture/CaptureEncoding.h"
#include "Kavo/capture/CaptureLayers.h"
#include "Kavo/platform/shared/CaptureSource.h"
#include "Kavo/platform/task/Cancellation.h"
#include "Kavo/platform/CaptureStreamDelegate.h"
#include "Kavo/platform/ContentFilter.h"
#include "Kavo/platform/StreamConfiguration.h"
#include "Kavo/platform/task/TaskHandle.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAbstractEventDispatcher;

namespace kavo {

class CaptureStream;
class CaptureWriter;
class Clock;
class ScreenCapture;
class WindowServer;

// Records one capture source into one MP4 file at a time. The model owns one for the whole
// run. start() tries the encodings of the size ladder from the largest down until one is taken
// and returns once the first frame has been written; stop() ends the stream, finishes and
// checks the file. Failures during a recording go to onFailureError and onFailure.
//
// A window is recorded with a region of its display around it, so that its application's
// menus and pop-ups that spill over its edges are in the video; while that runs, the overlay
// watch samples where those windows are into layers().
//
// Lives on the GUI thread; every field is touched there only.
class Capture : public QObject, public CaptureStreamDelegate {
    Q_OBJECT
public:
    // What withPopups() chooses to record: the filter, the region of a window recorded with its
    // surroundings (global points), and the size in points of what is recorded.
    struct Target {
        ContentFilter filter;
        std::optional<QRectF> region;
        QSizeF points;
    };

    // Corner radius of windows in the overlay timeline, in points.
    static constexpr double windowRadius = 10;
    static constexpr double popupRadius = 12;
    static constexpr int firstFramePolls = 100;
    static constexpr std::chrono::milliseconds firstFramePoll{100};
    static constexpr std::chrono::milliseconds layerInterval{CaptureLayers::defaultInterval};

    // The services must outlive the capture and every task it started.
    Capture(ScreenCapture& screenCapture, WindowServer& windowServer, Clock& clock);
    ~Capture() override;

    // Records the source into a new file at path (which must not exist). Returns once the first
    // frame has been written; throws otherwise. Cancelling ends the first-frame wait with a
    // cancellation; a stop meanwhile ends it with the start's own failure, KavoError
    // "Recording did not start. Check screen recording permission.", for the caller to report.
    QCoro::Task<void> start(CaptureSource source, QString file, Cancellation cancellation = {});

    // Ends the recording and gives the validated file. Any number of callers, also at once,
    // get the one stop's result until the next start.
    QCoro::Task<QString> stop();

    // The filter, region and size in points to record for the source; may set the
    // configuration's source rectangle.
    static QCoro::Task<Target> withPopups(ScreenCapture& screenCapture, CaptureSource source,
                                          StreamConfiguration& configuration);

    // Present while a capture runs and must be finalised.
    const std::shared_ptr<CaptureStream>& stream() const { return m_stream; }
    std::exception_ptr failure() const { return m_failure; }
    // When the first frame was written: the wall-clock date, and the host-clock time point that
    // elapsed times are measured from (a wall-clock step moves neither).
    std::optional<QDateTime> started() const { return m_started; }
    std::optional<std::chrono::nanoseconds> startedMonotonic() const { return m_startedMonotonic; }
    // Whole milliseconds since the first frame; nothing before it.
    std::optional<qint64> elapsedMs() const;
    qint64 durationMs() const { return m_durationMs; }
    const QString& file() const { return m_file; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool showsCursor() const { return m_showsCursor; }
    void setShowsCursor(bool shows) { m_showsCursor = shows; }
    const std::optional<QRectF>& region() const { return m_region; }
    const CaptureLayers& layers() const { return m_layers; }
    // The running overlay watch (an empty handle when none runs).
    const TaskHandle<void>& layerWatch() const { return m_layerWatch; }

    // Told of a failure during a recording: the error first, then its user text.
    std::function<void(std::exception_ptr)> onFailureError;
    std::function<void(QString)> onFailure;

    // The encoder side of an attempt: the probe and the writer of a new file. The real
    // writer's unless replaced (tests refuse sizes through them).
    std::function<bool(const CaptureEncoding&)> canEncode;
    std::function<std::shared_ptr<CaptureWriter>(const QString& path, const CaptureEncoding&)> makeWriter;

    void streamDidStop(CaptureStream& stream, std::exception_ptr error) override;

private:
    // A failure of one attempt that is taken as the encoder refusing that size.
    struct EncoderRejected {
        std::exception_ptr underlying;
    };

    QCoro::Task<void> attempt(const ContentFilter& filter, StreamConfiguration& configuration,
                              const CaptureEncoding& encoding, const QString& file, Cancellation cancellation);
    QCoro::Task<void> waitForFirstFrame(std::shared_ptr<CaptureWriter> writer,
                                        std::shared_ptr<CaptureStream> stream, Cancellation cancellation);
    void installCallbacks(const std::shared_ptr<CaptureWriter>& writer);
    void firstFrameWritten(const std::weak_ptr<CaptureWriter>& writer);
    void writerFailed(const std::weak_ptr<CaptureWriter>& writer, std::exception_ptr error);
    void report(std::exception_ptr error);
    // Runs work on the GUI thread's next turn, unless the capture is gone by then.
    void post(std::function<void()> work);

    QCoro::Task<QString> finishRecording(std::shared_ptr<CaptureStream> stream,
                                         std::shared_ptr<CaptureWriter> writer, QString file,
                                         std::chrono::nanoseconds end);
    QCoro::Task<void> validated(QString file);

    void watchLayers(std::uint32_t windowID, qint64 pid, QRectF region);
    static QCoro::Task<void> watch(std::weak_ptr<const bool> alive, Capture* capture, std::uint32_t windowID,
                                   qint64 pid, QRectF region, Cancellation cancellation);
    void sampleLayers(std::uint32_t windowID, qint64 pid, const QRectF& region);

    ScreenCapture& m_screenCapture;
    WindowServer& m_windowServer;
    Clock& m_clock;
    QAbstractEventDispatcher* m_dispatcher;
    // Callbacks posted from other threads and the overlay watch hold this weakly.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);

    std::shared_ptr<CaptureStream> m_stream;
    std::shared_ptr<CaptureWriter> m_writer;
    std::exception_ptr m_failure;
    std::optional<QDateTime> m_started;
    std::optional<std::chrono::nanoseconds> m_startedMonotonic;
    qint64 m_durationMs = 0;
    TaskHandle<QString> m_stopTask;
    QString m_file;
    int m_width = 1280;
    int m_height = 720;
    bool m_showsCursor = true;
    std::optional<QRectF> m_region;
    CaptureLayers m_layers;
    TaskHandle<void> m_layerWatch;
    // A start is between its first check and its end: a second one is refused meanwhile.
    bool m_starting = false;
};

} // namespace kavo
