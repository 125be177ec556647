#pragma once

#include <QImage>
#include <QString>

namespace kavo {

// The first frame of a recorded video at its full size, decoded with FFmpeg. Blocking: run it
// off the GUI thread.
class FirstFrame {
public:
    FirstFrame() = delete;

    // A null image when the file holds no decodable video.
    static QImage of(const QString& path);
};

} // namespace kavo
