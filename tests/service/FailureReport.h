#pragma once

#include <QString>

namespace kavo::service {

// A failure report posted to "diagnostics".
struct FailureReport {
    QString deviceId;
    QString event;
    QString code;
    QString appVersion;
};

} // namespace kavo::service
