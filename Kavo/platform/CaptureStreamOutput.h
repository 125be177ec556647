#pragma once

#include "Kavo/platform/CaptureFrame.h"

namespace kavo {

class CaptureStream;

// Receives the frames of a stream, one at a time, on the serial queue it was added with.
class CaptureStreamOutput {
public:
    virtual ~CaptureStreamOutput() = default;
    virtual void stream(CaptureStream& stream, const CaptureFrame& frame) = 0;
};

} // namespace kavo
