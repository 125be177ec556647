#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace kavo::test {

// What FFmpeg reads back from a video file: the first video track's parameters, the file's
// duration, and every packet's time, decoded as far as the file allows.
struct Mp4Probe {
    bool opened = false;
    QString codec;   // "h264"
    QString profile; // "High", "Main", ...
    int width = 0;
    int height = 0;
    int hasBFrames = 0; // the track's reordering delay
    QString primaries;  // "bt709"
    QString transfer;
    QString matrix;
    QString range; // "tv" is video (limited) range
    double duration = 0; // seconds, as the container reports it
    int frameCount = 0;  // frames decoded
    std::vector<double> packetTimes;   // seconds, in file order
    std::vector<double> keyFrameTimes; // seconds
    double firstFrameLuma = -1;        // mean Y of the first decoded frame
    QImage firstFrameLumaPlane;        // its Y plane, one grey byte per pixel

    static Mp4Probe read(const QString& path);

    // The longest and shortest stretch between key frames, the last one counted up to the end of
    // the video (its duration); 0 without key frames.
    double longestKeyFrameGap() const;
    double shortestKeyFrameGap() const;
};

// What a reader of the header alone sees, without walking the media: the boxes at the top of
// the file in order, and the durations the header declares (seconds; -1 when absent).
struct Mp4Header {
    std::vector<QString> boxes; // "ftyp", "moov", "mdat", "moof", ...
    double movieDuration = -1;    // mvhd
    double trackDuration = -1;    // the first tkhd
    double fragmentDuration = -1; // mehd
    bool fragmented() const;
    // Whether the index comes before the first media box.
    bool indexFirst() const;

    static Mp4Header read(const QString& path);
};

} // namespace kavo::test
