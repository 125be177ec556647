#pragma once

// The stand-in of the agent service, for tests and demos.
//
// It speaks the service's HTTP API under <origin>/local-browser/ on 127.0.0.1 and holds
// every state in memory, in the thread that owns it (run its event loop, as the tests do).
//
//     ServiceStandIn service;
//     service.listen();                               // an ephemeral port
//     const PairingCode code = service.issuePairingCode();
//     // ... the client pairs with code.code against service.origin() ...
//     const QString id = service.enqueue(QStringLiteral("listSources"));
//     const CommandReply reply = runTask(service.awaitReply(id));
//
// Control from a test: issuePairingCode() (code, device and setup link), enqueue() and
// enqueueRaw() (commands for the next poll of a device), replies() and awaitReply(),
// requests() and awaitRequest() (the request log: method, path, headers in order, body,
// status), script() (per path: status, service code, body, delay, dropped connection,
// truncated or stalled body), setCredentialLifetimes(), setPollHold(), setVersions(),
// setRecordingLimit(), upload() and uploadedFile(), failureReports().
// The same control is offered over HTTP under /control/ (see ServiceControl.h and
// README.md), for the program `kavo-service`.
//
// It refuses what a faithful client never sends, with a clear status and service code:
// unknown paths (404 "unknown_path"), wrong methods (405), a missing X-Kavo-App-Version
// (400 "app_version_required"), a wrong Content-Type (415), a body that is not a JSON
// object (400 "invalid_json"), a missing or stale bearer (401), a chunk without or at a
// wrong X-Kavo-Offset (400 "offset_required", 409 "offset_mismatch"), a file whose SHA-256
// differs (422 "sha256_mismatch"). Every 200 answer has a JSON body. Tokens appear
// nowhere but in the request log.

#include "CommandReply.h"
#include "FailureReport.h"
#include "HttpAnswer.h"
#include "LoggedRequest.h"
#include "PairingCode.h"
#include "ScriptedAnswer.h"
#include "ServiceDevice.h"
#include "UploadRecord.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kavo::service {

class HttpConnection;
class ServiceControl;

class ServiceStandIn : public QObject {
    Q_OBJECT
public:
    explicit ServiceStandIn(QObject* parent = nullptr);
    ~ServiceStandIn() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when the port is taken.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>", without a trailing "/": both the service origin and the
    // web origin (for /downloads/mac.json).
    QString origin() const;

    // --- Pairing and credentials
    // A new one-time code for a new device; `mode` is what the pair answer calls the
    // connection ("desktop" unless a test wants the client to refuse it).
    PairingCode issuePairingCode(const QString& mode = QStringLiteral("desktop"));
    // Lifetimes of the credentials issued from now on; zero or negative ones are issued
    // already expired. Defaults: access 1 hour, refresh 30 days.
    void setCredentialLifetimes(std::chrono::milliseconds access, std::chrono::milliseconds refresh);
    // Makes a device's current access token (and, with `refreshToo`, its refresh token)
    // expired now.
    void expireCredentials(const QString& deviceId, bool refreshToo = false);
    std::optional<ServiceDevice> device(const QString& deviceId) const;
    // The device of the latest pairing code, empty before the first.
    QString latestDeviceId() const;

    // --- Polls and commands
    // How long a poll is held when no command is queued (default 25 s, at most 29 s: below
    // the client's 30 s time-out); it is then answered {}.
    void setPollHold(std::chrono::milliseconds hold);
    // Queues {"id", "method", "args"} for a device (empty: the latest device) and gives
    // the id: a new lower-case UUID, or `commandId` exactly as given.
    QString enqueue(const QString& method, const QJsonArray& args = {},
                    const QString& deviceId = {}, const QString& commandId = {});
    // Queues any "command" value as it is ({} or "stop" or an object without an id), for
    // tests of the client's checks. A poll answers {"command": value}.
    void enqueueRaw(const QJsonValue& command, const QString& deviceId = {});
    // The replies posted for a command id, in order (a success may be followed by an error).
    QList<CommandReply> replies(const QString& commandId) const;
    // The first reply for the id, already posted or still to come.
    QCoro::Task<CommandReply> awaitReply(QString commandId);
    // Number of polls being held now.
    int heldPolls() const;

    // --- The request log (service paths and the web manifest; not /control/)
    QList<LoggedRequest> requests() const;
    // Only those of one service path ("poll", "result/<id>", "/downloads/mac.json").
    QList<LoggedRequest> requests(const QString& servicePath) const;
    // The nth request (from 1) to a service path, already logged or still to come; it is
    // given as soon as it has arrived whole, before it is answered.
    QCoro::Task<LoggedRequest> awaitRequest(QString servicePath, int nth = 1);
    void clearRequests();

    // --- Scripted answers
    // Answers the next requests to a service path with `answer` (see ScriptedAnswer). The
    // path may hold "*" for any text ("desktop-upload/*/chunk"). Several scripts for one
    // path are used in the order they were given.
    void script(const QString& servicePath, const ScriptedAnswer& answer);
    void clearScripts();

    // --- Recordings and uploads
    // "captureMs" of the desktop-recording/begin answer; absent by default.
    void setRecordingLimit(std::optional<qint64> captureMs);
    // Capture ids handed out by desktop-recording/begin, in order.
    QStringList recordings() const;
    std::optional<UploadRecord> upload(const QString& captureId) const;
    // The bytes of a completed upload (checked against its SHA-256), else empty.
    QByteArray uploadedFile(const QString& captureId) const;
    // Also writes every completed upload to <folder>/<capture id>.mp4.
    void setUploadFolder(const QString& folder);

    // --- Versions and failure reports
    // "latestAppVersion" of the version answer and "latest.version" of /downloads/mac.json
    // (default "0.1.0"); "minimumAppVersion" only when `minimum` is given. With a minimum,
    // requests of an older app version (or "dev") are refused with 426.
    void setVersions(const QString& latest, const QString& minimum = {});
    QList<FailureReport> failureReports() const;

Q_SIGNALS:
    // A request arrived whole (before its answer).
    void requestLogged(const kavo::service::LoggedRequest& request);
    void replyReceived(const kavo::service::CommandReply& reply);
    void failureReported(const kavo::service::FailureReport& report);
    void uploadCompleted(const QString& captureId);
    // A request was answered (or dropped: status 0); for the program's log line.
    void requestAnswered(const QByteArray& method, const QString& path, int status);

private:
    struct Exchange;
    struct HeldPoll;

    void accept();
    void receive(HttpConnection* connection, const HttpRequest& request);
    void carryOut(std::shared_ptr<Exchange> exchange);
    void finish(std::shared_ptr<Exchange> exchange, HttpAnswer answer);
    std::optional<ScriptedAnswer> takeScript(const QString& servicePath);

    HttpAnswer route(std::shared_ptr<Exchange> exchange);
    std::optional<HttpAnswer> checkPost(const HttpRequest& request, bool chunk) const;
    ServiceDevice* authenticate(const HttpRequest& request, HttpAnswer& refusal,
                                bool connectionTokenToo = false);
    HttpAnswer pair(const HttpRequest& request);
    HttpAnswer refresh(const HttpRequest& request);
    HttpAnswer ready(ServiceDevice& device, const HttpRequest& request);
    HttpAnswer disconnect(ServiceDevice& device);
    HttpAnswer revoke(ServiceDevice& device);
    std::optional<HttpAnswer> poll(ServiceDevice& device, std::shared_ptr<Exchange> exchange);
    HttpAnswer result(ServiceDevice& device, const QString& commandId, const HttpRequest& request);
    HttpAnswer diagnostics(ServiceDevice& device, const HttpRequest& request);
    HttpAnswer beginRecording(const HttpRequest& request);
    HttpAnswer uploadStep(const QString& captureId, const QString& step, const HttpRequest& request);
    HttpAnswer versionAnswer(const HttpRequest& request) const;
    HttpAnswer manifestAnswer() const;

    void issueCredentials(ServiceDevice& device);
    ServiceDevice* deviceFor(const QString& deviceId);
    void queueCommand(const QJsonValue& command, const QString& deviceId);
    void answerHeldPoll(const QString& deviceId, bool withCommand = true);

    QTcpServer server_;
    std::unique_ptr<ServiceControl> control_;
    std::map<QString, ServiceDevice> devices_;
    QString latestDeviceId_;
    std::chrono::milliseconds accessLifetime_ = std::chrono::hours(1);
    std::chrono::milliseconds refreshLifetime_ = std::chrono::hours(24 * 30);
    std::chrono::milliseconds pollHold_ = std::chrono::seconds(25);
    QHash<QString, std::shared_ptr<HeldPoll>> heldPolls_; // by device id
    QHash<QString, QList<CommandReply>> replies_;
    QList<LoggedRequest> log_;
    qint64 loggedBefore_ = 0; // entries cleared from the log
    QList<QPair<QString, ScriptedAnswer>> scripts_;
    std::optional<qint64> recordingLimit_;
    QHash<QString, QString> recordingsByRequest_;
    QStringList recordings_;
    std::map<QString, UploadRecord> uploads_;
    QString uploadFolder_;
    QString latestVersion_ = QStringLiteral("0.1.0");
    QString minimumVersion_;
    QList<FailureReport> failureReports_;
};

} // namespace kavo::service
