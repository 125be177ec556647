#include "Kavo/agent/AgentMeta.h"

#include "Kavo/capture/Capture.h"

#include <algorithm>

namespace kavo {

qint64 AgentMeta::elapsedMs(const Capture& capture, const QDateTime& now)
{
    if (capture.durationMs() > 0)
        return capture.durationMs();
    if (const auto started = capture.started())
        return std::max<qint64>(0, started->msecsTo(now));
    return 0;
}

QJsonObject AgentMeta::build(const Capture& capture, const std::optional<DesktopTelemetry>& telemetry,
                             const std::optional<WindowSizing::Report>& windowReport, const QDateTime& now)
{
    const DesktopTelemetry lists = telemetry.value_or(DesktopTelemetry {});
    QJsonObject meta {
        {QStringLiteral("captureViewport"),
         QJsonObject {{QStringLiteral("width"), capture.width()}, {QStringLiteral("height"), capture.height()}}},
        {QStringLiteral("recordingMode"), QStringLiteral("screencast")},
        {QStringLiteral("recordingElapsedMs"), elapsedMs(capture, now)},
        {QStringLiteral("pointerTelemetry"), lists.pointer},
        {QStringLiteral("pointerTrail"), lists.trail},
        {QStringLiteral("semanticTimeline"), lists.timeline},
        {QStringLiteral("identitySightings"), lists.identity},
    };
    if (windowReport)
        meta.insert(QStringLiteral("desktopWindow"), windowReport->payload());
    return meta;
}

} // namespace kavo
