#pragma once

#include <QString>

#include <cstdint>

#include <sys/types.h>

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace kavo {

// The MP4 file of one recording, with one H.264 track. While recording it is written as
// fragments that start at key frames, each on disk as soon as its key frame comes: a file cut
// off by a crash still plays up to its last fragment. Finishing rewrites it as an ordinary MP4
// (its duration in the header, the index before the media, so that it plays while it
// downloads), flushed to disk, and puts that in its place. Used from one thread.
class Mp4Muxer {
public:
    // Creates a new file at path with mode 0600; an existing file is never opened or
    // truncated. Throws a WriterError.
    explicit Mp4Muxer(const QString& path);
    // Closes the file where it stands (no trailer) and keeps it.
    ~Mp4Muxer();

    Mp4Muxer(const Mp4Muxer&) = delete;
    Mp4Muxer& operator=(const Mp4Muxer&) = delete;

    // Adds the video track of the encoder and writes the file's header. Throws a WriterError.
    void start(const AVCodecContext* encoder);

    // Writes a packet of the encoder (times in its time base) at once: a key frame closes the
    // fragment before it, whose samples end exactly where the key frame starts. Throws a
    // WriterError.
    void write(const AVPacket* packet);

    // Completes the file so that it ends at endPts (encoder time base; at least one tick after
    // the last packet) and flushes it to disk. Throws a WriterError when the recording could not
    // be completed; when only the rewrite fails, the fragmented file stays, complete and synced.
    void finish(std::int64_t endPts);

    // Closes the file and removes it, if the path still names the file this muxer created.
    void discard();

private:
    // Flushes and closes; false when some of the file could not be written.
    bool close();
    // Whether the path still names the file this muxer created.
    bool namesOwnFile() const;

    QString m_path;
    int m_fd = -1;
    bool m_created = false; // the path still names the file this muxer made, as far as it knows
    dev_t m_device = 0;
    ino_t m_inode = 0;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    AVPacket* m_packet = nullptr;
    std::int64_t m_lastPts = -1; // encoder time base
    int m_encoderTimeBaseNum = 1;
    int m_encoderTimeBaseDen = 1;
};

} // namespace kavo
