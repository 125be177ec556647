#pragma once

#include "Kavo/platform/ContentFilter.h"
#include "Kavo/platform/StreamConfiguration.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace kavo {

class CaptureStreamOutput;
class CaptureStreamDelegate;
class SerialQueue;

// One capture of a content filter: frames go to the outputs on their queues until the stream
// stops. Made by the screen-capture service; used from the GUI thread.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;

    virtual const ContentFilter& filter() const = 0;
    virtual const StreamConfiguration& configuration() const = 0;

    // The output gets every frame on the queue (both must outlive the stream's running).
    virtual void addOutput(std::shared_ptr<CaptureStreamOutput> output, SerialQueue& queue) = 0;

    // Starts delivering frames; throws a StreamError when the capture cannot start.
    virtual QCoro::Task<void> start() = 0;
    // Stops delivering frames; after it returns no output is called any more.
    virtual QCoro::Task<void> stop() = 0;
};

} // namespace kavo
