#pragma once

#include <QUrl>

namespace kavo {

// Opens the web console's address in the browser. The console origin is free text that any
// setup link may set, so only http and https addresses are handed to the desktop; any other
// is left unopened with a log line.
class ConsoleLink {
public:
    static bool opens(const QUrl& url);
    // True when the address was handed to the desktop's handler.
    static bool open(const QUrl& url);
};

} // namespace kavo
