#pragma once

#include <QLoggingCategory>

namespace kavo {

// The application's one log: category "<app id>.studio". Tokens and codes are never logged,
// only "present", "empty" or "absent".
const QLoggingCategory& kavoLog();

// Routes the process's log messages to the systemd journal when one is listening, else to
// standard error. Called once at start-up.
void installKavoLogHandler();

} // namespace kavo
