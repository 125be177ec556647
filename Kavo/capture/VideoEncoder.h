#pragma once

#include "Kavo/capture/CaptureEncoding.h"
#include "Kavo/platform/CaptureFrame.h"

#include <cstdint>
#include <functional>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace kavo {

// The H.264 encoder of one recording: libx264 in software, h264_vaapi on a render node when
// the hardware is demanded. High profile, 60 fps expected, no frame reordering, BT.709 in video
// range, average bit rate of the encoding. Frames of another size or in BGRA are converted.
// Used from one thread.
class VideoEncoder {
public:
    // The time base of presentation times given to encode(): 90 kHz, as MP4 video uses.
    static constexpr int ticksPerSecond = 90000;

    using PacketSink = std::function<void(AVPacket* packet)>;

    // Opens the encoder; throws KavoError "This computer cannot encode the recording." when none
    // takes the encoding.
    explicit VideoEncoder(const CaptureEncoding& encoding);
    ~VideoEncoder();

    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // The opened codec context, for the container's track parameters.
    const AVCodecContext* context() const { return m_context; }

    // Encodes a frame at pts (ticks); key asks for a key frame. Packets that are ready go to
    // sink in decoding order. Throws a WriterError when the encoder fails.
    void encode(std::shared_ptr<const FrameBuffer> pixels, std::int64_t pts, bool key, const PacketSink& sink);
    // Drains the encoder at the end of the recording.
    void flush(const PacketSink& sink);

private:
    void convert(const FrameBuffer& pixels);
    void send(AVFrame* frame, const PacketSink& sink);
    void receive(const PacketSink& sink);

    CaptureEncoding m_encoding;
    AVCodecContext* m_context = nullptr; // with hw_frames_ctx set for the VAAPI encoder
    AVFrame* m_converted = nullptr;      // reused target of conversions
    SwsContext* m_scaler = nullptr;
    AVPacket* m_packet = nullptr;
};

} // namespace kavo
