#pragma once

#include <exception>

namespace kavo {

class CaptureStream;

// Told once when a running stream stops by itself with an error (a StreamError: the source
// went away, the display connection was lost, ...). Called on the GUI thread.
class CaptureStreamDelegate {
public:
    virtual ~CaptureStreamDelegate() = default;
    virtual void streamDidStop(CaptureStream& stream, std::exception_ptr error) = 0;
};

} // namespace kavo
