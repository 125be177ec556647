#include "Kavo/model/Studio.h"

#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/shared/KavoHTTPError.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/TransportError.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <cstdlib>

namespace kavo {

namespace {

QString internetDate(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

// Sent from its own task with what the failing flow held at the moment it failed; the
// answer and any error are dropped.
QCoro::Task<void> sendReport(KavoNetwork::Request request)
{
    try {
        co_await KavoNetwork::send(std::move(request));
    } catch (...) {
    }
}

} // namespace

QString Studio::errorCode(const std::exception_ptr& error)
{
    const std::exception* exception = exceptionIn(error);
    if (const auto* http = dynamic_cast<const KavoHTTPError*>(exception)) {
        if (http->serverCode())
            return *http->serverCode();
        return QStringLiteral("http_%1").arg(http->status());
    }
    if (const auto* failure = dynamic_cast<const Error*>(exception)) {
        if (failure->domain() == StreamError::errorDomain)
            return QStringLiteral("scstream_%1").arg(std::abs(failure->code()));
        if (failure->domain() == TransportError::errorDomain)
            return QStringLiteral("url_%1").arg(std::abs(failure->code()));
        if (failure->domain() == KavoError::errorDomain)
            return QStringLiteral("app_rule");
    }
    return QStringLiteral("other");
}

void Studio::diagnose(const QString& event, const std::exception_ptr& error)
{
    lastErrorCode = errorCode(error);
    if (!m_diagnosticsOptIn || !token || !endpoint)
        return;
    // The token and origin are taken now: by the time the task runs, the flow that failed
    // may have cleared them or connected elsewhere.
    KavoNetwork::Request report{*endpoint, token, QStringLiteral("diagnostics"),
                                QJsonObject{{QStringLiteral("event"), event},
                                            {QStringLiteral("code"), lastErrorCode},
                                            {QStringLiteral("appVersion"), appVersion()}},
                                {}, {}, {}, {}};
    spawn(&sendReport, std::move(report));
}

QString Studio::supportBundle() const
{
    QJsonArray captures;
    for (const LocalCapture& capture : m_recent.mid(0, 20)) {
        captures.append(QJsonObject{
            {QStringLiteral("bound"), capture.serverOrigin.has_value()},
            {QStringLiteral("createdAt"), internetDate(capture.createdAt)},
            {QStringLiteral("durationMs"), double(capture.durationMs.value_or(0))},
            {QStringLiteral("height"), capture.height},
            {QStringLiteral("id"), LocalCapture::lowerText(capture.id)},
            {QStringLiteral("stage"), LocalCapture::rawValue(capture.stage)},
            {QStringLiteral("width"), capture.width},
        });
    }
    const QUrl server(m_server);
    const QString host = server.isValid() && !server.host().isEmpty() ? server.host() : QStringLiteral("invalid");
    // The system's name and version, under the name of the system, as the user reads it.
    const QString system = QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") + QSysInfo::kernelVersion()
                           + QLatin1Char(')');
    const QJsonObject bundle{
        {QStringLiteral("appVersion"), appVersion()},
        {QStringLiteral("captures"), captures},
        {QStringLiteral("connected"), m_connected},
        {QStringLiteral("deviceIdPrefix"), identity ? identity->deviceId.left(8) : QString()},
        {QStringLiteral("generatedAt"), internetDate(m_services.clock.now())},
        {QStringLiteral("lastErrorCode"), lastErrorCode},
        {QStringLiteral("linux"), system},
        {QStringLiteral("paired"), m_paired},
        {QStringLiteral("recording"), m_recording},
        {QStringLiteral("server"), host},
    };
    // QJsonObject keeps its keys sorted, so the indented text lists them in order.
    return QString::fromUtf8(QJsonDocument(bundle).toJson(QJsonDocument::Indented));
}

void Studio::copySupportBundle()
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(supportBundle());
    setStatus(QStringLiteral("Support bundle copied. It contains versions, capture IDs, stages and timings only."));
}

} // namespace kavo
