#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace kavo {

// A frame of a recorded video, decoded with FFmpeg. Blocking: run it off the GUI thread.
class VideoFrame {
public:
    VideoFrame() = delete;

    // The frame shown at that time: the last one that starts at or before it, else the first
    // after it; scaled down, never up, to fit within the bounds when they are valid, else at
    // its full size. A null image when the file holds no decodable video.
    static QImage at(const QString& path, double seconds, QSize bounds = {});
};

} // namespace kavo
