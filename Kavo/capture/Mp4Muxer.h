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

// The MP4 file of one recording, with one H.264 track, written as fragments that start at key
// frames: a file cut off by a crash still plays up to its last complete fragment. Used from
// one thread.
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

    // Writes a packet of the encoder (times in its time base). The newest packet is held back
    // until the next one tells its duration. Throws a WriterError.
    void write(const AVPacket* packet);

    // Writes the held packet so that the file ends at endPts (encoder time base, at least one
    // tick after the packet) and completes the file. Throws a WriterError.
    void finish(std::int64_t endPts);

    // Closes the file and removes it, if the path still names the file this muxer created.
    void discard();

private:
    void writeHeld(std::int64_t duration);
    // Flushes and closes; false when some of the file could not be written.
    bool close();

    QString m_path;
    int m_fd = -1;
    bool m_created = false; // the path still names the file this muxer made, as far as it knows
    dev_t m_device = 0;
    ino_t m_inode = 0;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    AVPacket* m_held = nullptr;
    bool m_holding = false;
    int m_encoderTimeBaseNum = 1;
    int m_encoderTimeBaseDen = 1;
};

} // namespace kavo
