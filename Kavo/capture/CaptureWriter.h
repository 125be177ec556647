#pragma once

#include "Kavo/capture/CaptureEncoding.h"
#include "Kavo/platform/CaptureStreamOutput.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/task/SerialQueue.h"
#include "Kavo/platform/task/SharedResult.h"
#include "Kavo/platform/StreamConfiguration.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QSettings;

namespace kavo {

class Mp4Muxer;
class VideoEncoder;

// Writes the frames of one capture stream into a new H.264 MP4 file. Frames arrive on the
// writer's serial queue; the writer decides which are written (complete frames with increasing
// times), starts the file's timeline at the first one and hands them to an encoder thread of
// its own, so encoding never holds up frame delivery.
//
// Key frames follow one rule, by presentation time: one is due 2 s after the last, less two
// frame intervals. The first frame at or after that time is the key frame; when the next frame
// lies beyond the 2 s bound, or none comes (a screen that does not change sends none), the last
// picture is repeated at the due time as the key frame. Each key frame puts the fragment before
// it on disk at once, so a crash loses less than 2 s whatever the content.
//
// One writer per recording attempt; never reused.
class CaptureWriter : public CaptureStreamOutput {
public:
    static constexpr int frameRate = 60;
    // Frames that may wait for the encoder before new ones are dropped as "not ready".
    // The encoder takes each frame as it comes, so two waiting frames are enough for a live
    // source's jitter; each is a whole picture, so more would only cost memory.
    static constexpr int defaultInputCapacity = 3;
    // The longest stretch between two key frames, in presentation time.
    static constexpr std::chrono::nanoseconds keyFrameBound = std::chrono::seconds(2);

    // Whether the frames come live (host-clock times close to now): only then does a screen
    // that sends nothing get its last picture repeated when a key frame falls due.
    enum class Source { live, scripted };

    // Creates the file at path (it must not exist yet; it is made with mode 0600) and opens
    // the encoder. Throws a WriterError for the file, or KavoError "This computer cannot encode
    // the recording." when no encoder takes the encoding. The clock's monotonic time is the
    // host clock the frames are stamped with.
    CaptureWriter(const QString& path, const CaptureEncoding& encoding, int inputCapacity = defaultInputCapacity,
                  Source source = Source::live, Clock& clock = Clock::system());
    // A writer still writing is abandoned: what has been written stays, as after a crash.
    ~CaptureWriter() override;

    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    const CaptureEncoding& encoding() const { return m_encoding; }
    // How many frames may wait for the encoder from now on (tests refuse frames through it).
    void setInputCapacity(int capacity);
    const QString& path() const { return m_path; }

    // The queue every frame is handled on (pass it to CaptureStream::addOutput).
    SerialQueue& queue() { return *m_queue; }

    // Writes the frame format the writer takes into a stream configuration: the encoding's
    // size, NV12 in video range, BT.709, sRGB and at most 60 frames a second.
    void configure(StreamConfiguration& configuration) const;

    // Called on queue() for every frame of the stream.
    void stream(CaptureStream& stream, const CaptureFrame& frame) override;

    // Set before the stream starts; both are called on queue(), each at most once.
    std::function<void()> onFirstFrame;
    std::function<void(std::exception_ptr)> onFailure;

    // Ends the file at end (host clock), or at the last frame when that is later, and waits
    // until it is written; the draining and the trailer run on the encoder thread and the
    // caller resumes on its own thread. Throws when the file could not be completed.
    QCoro::Task<void> finish(std::chrono::nanoseconds end);

    // Stops accepting frames; a file still being written is closed and removed.
    void cancel();

    // The host clock the capture stream stamps its frames with, read from the writer's clock.
    std::chrono::nanoseconds now() const;

    // Whether an encoder can take this encoding now: refused when wider than the
    // "captureMaxWidth" setting; otherwise a real H.264 encoder of the exact size is opened
    // (High profile, 60 fps expected) and closed again. A hardware demand is met only by a
    // VAAPI encoder on a render node that answers.
    static bool canEncode(const CaptureEncoding& encoding);
    static bool canEncode(const CaptureEncoding& encoding, const QSettings& settings);

private:
    // What the encoder thread's output has come to, as the asset writer's status.
    enum class Status { writing, completed, failed, cancelled };

    struct Pending {
        std::shared_ptr<const FrameBuffer> pixels;
        std::int64_t pts = 0; // in the encoder's time base, from the session start
        std::chrono::nanoseconds arrival{}; // host clock, when the queue accepted it
    };

    bool append(const CaptureFrame& frame);
    void fail(std::exception_ptr error);

    void encodeLoop();
    void encodePending(const Pending& pending);
    // Encodes one picture at pts (host clock `at`), a key frame when the rule says so.
    void encodePicture(const std::shared_ptr<const FrameBuffer>& pixels, std::int64_t pts, std::chrono::nanoseconds at);
    // The last picture again, at the key frame's due time.
    void repeatLastPicture();
    // When the next key frame falls due (host clock), for a live source that sends nothing.
    std::optional<std::chrono::nanoseconds> keyFrameDeadline() const;
    // A live source sent nothing until the key frame's due time.
    void repeatForKeyFrame();
    std::int64_t keyFrameDue() const;
    void writeFinished(std::int64_t endPts);
    void failWriting(std::exception_ptr error);
    // Stops the encoder thread; the file is removed when `remove`, else left as it is.
    void stopWriting(bool remove);

    Status status() const;
    std::exception_ptr writerError() const;

    QString m_path;
    CaptureEncoding m_encoding;
    int m_inputCapacity;
    Source m_source;
    Clock& m_clock;

    // Read and written on m_queue only.
    bool m_sessionStarted = false;
    std::chrono::nanoseconds m_sessionStart{};
    std::optional<std::chrono::nanoseconds> m_lastTime;
    std::int64_t m_lastPts = -1;
    bool m_finishing = false;
    std::exception_ptr m_failed;

    // Owned by the encoder thread once it runs.
    std::unique_ptr<VideoEncoder> m_encoder;
    std::unique_ptr<Mp4Muxer> m_muxer;
    std::optional<std::int64_t> m_lastKeyPts;
    std::int64_t m_lastEncodedPts = -1;
    std::chrono::nanoseconds m_lastEncodedAt{}; // host clock of the last picture encoded
    std::shared_ptr<const FrameBuffer> m_lastPicture;

    // The input in front of the encoder thread and the thread's outcome.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Pending> m_input;
    int m_inFlight = 0; // queued plus the one being encoded
    enum class Command { none, finish, cancel, abandon } m_command = Command::none;
    std::int64_t m_endPts = 0;
    Status m_status = Status::writing;
    std::exception_ptr m_error;
    SharedResult<void> m_written;
    std::thread m_thread;

    // Work posted to the queue runs only while this lives (the writer may go first, below).
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    // Last, so that it is stopped first: work still queued may touch the fields above. A
    // pointer, so that a writer dropped on its own queue can leave the queue to stop later.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace kavo
