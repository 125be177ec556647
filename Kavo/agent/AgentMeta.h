#pragma once

#include "Kavo/control/DesktopTelemetry.h"
#include "Kavo/control/WindowSizing.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

namespace kavo {

class Capture;

// The "meta" block of every success reply, built afresh from the state of that moment.
struct AgentMeta {
    // telemetry: the shared window's lists when control is ready, else nothing (empty lists).
    static QJsonObject build(const Capture& capture, const std::optional<DesktopTelemetry>& telemetry,
                             const std::optional<WindowSizing::Report>& windowReport, const QDateTime& now);
    // The stopped recording's duration, else the time since the running one's first frame.
    static qint64 elapsedMs(const Capture& capture, const QDateTime& now);
};

} // namespace kavo
