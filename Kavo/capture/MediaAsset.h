#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace kavo {

// What a recorded video file says about itself, read with FFmpeg off the GUI thread.
class MediaAsset {
public:
    MediaAsset() = delete;

    // The file's duration in seconds as its container gives it (0 when it names none).
    // Throws a WriterError when the file cannot be opened or read as a video.
    static QCoro::Task<double> duration(QString path);
};

} // namespace kavo
