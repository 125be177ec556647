#pragma once

#include "HttpRequest.h"

namespace kavo::service {

// A request to the service as the request log keeps it: everything the client sent,
// tokens included (this log is for tests only, nothing else of the stand-in shows a
// token), and the status it was answered with (0 while unanswered or when the connection
// was dropped).
struct LoggedRequest : HttpRequest {
    int status = 0;
    // The service path: `path` without "/local-browser/" ("poll", "result/<id>"), or the
    // whole path for the web origin's paths ("/downloads/mac.json").
    QString servicePath;
};

} // namespace kavo::service
