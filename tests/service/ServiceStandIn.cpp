#include "ServiceStandIn.h"

#include "HttpConnection.h"
#include "ServiceControl.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QCoro/QCoroTask>

#include <coroutine>

#include <limits>

namespace kavo::service {

namespace {

// Resumes its coroutine at the next emission of the signal, once. QCoro's own signal awaiter
// is resumed through a queued call per emission, so two emissions before the event loop turns
// resume an awaiter that the first resumption already freed.
template <typename Signal>
class NextEmission {
public:
    NextEmission(ServiceStandIn* object, Signal signal) : m_object(object), m_signal(signal) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        QObject::connect(m_object, m_signal, m_object, [waiter](auto&&...) { waiter.resume(); },
                         Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}

private:
    ServiceStandIn* m_object;
    Signal m_signal;
};

const QString servicePrefix = QStringLiteral("/local-browser/");
const QString manifestPath = QStringLiteral("/downloads/mac.json");
constexpr qint64 maximumUploadBytes = 268'435'456;
constexpr qint64 maximumChunkBytes = 4'194'304;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Codes are read out and typed by people: no 0/O or 1/I.
QString randomPairingCode()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code += QLatin1Char('-');
        code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    }
    return code;
}

bool isLowerUuid(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return form.match(text).hasMatch();
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// "dev" and any text that is not a version count as 0.0.0, as the client counts them.
QList<int> versionParts(const QString& text)
{
    QList<int> parts;
    for (const QString& piece : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool number = false;
        const int value = piece.toInt(&number);
        if (!number || value < 0)
            return {0, 0, 0};
        parts.append(value);
    }
    return parts;
}

bool versionBelow(const QString& version, const QString& minimum)
{
    const QList<int> a = versionParts(version);
    const QList<int> b = versionParts(minimum);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (a.value(i) != b.value(i))
            return a.value(i) < b.value(i);
    }
    return false;
}

bool isInteger(const QJsonValue& value)
{
    return value.isDouble() && value.toDouble() == double(value.toInteger());
}

HttpAnswer badRequest(const QString& code, const QString& message)
{
    return HttpAnswer::refusal(400, code, message);
}

bool wildcardMatch(const QString& pattern, const QString& path)
{
    if (!pattern.contains(QLatin1Char('*')))
        return pattern == path;
    QString expression = QRegularExpression::escape(pattern);
    expression.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
    return QRegularExpression(QLatin1Char('^') + expression + QLatin1Char('$')).match(path).hasMatch();
}
} // namespace

struct ServiceStandIn::Exchange {
    QPointer<HttpConnection> connection;
    HttpRequest request;
    QString servicePath;
    qint64 sequence = -1; // its place in the request log, counting cleared entries
    std::optional<ScriptedAnswer> script;
};

struct ServiceStandIn::HeldPoll {
    std::shared_ptr<Exchange> exchange;
    QTimer timer;
};

ServiceStandIn::ServiceStandIn(QObject* parent)
    : QObject(parent), control_(std::make_unique<ServiceControl>(*this))
{
    connect(&server_, &QTcpServer::newConnection, this, &ServiceStandIn::accept);
}

ServiceStandIn::~ServiceStandIn() = default;

bool ServiceStandIn::listen(quint16 port)
{
    return server_.listen(QHostAddress::LocalHost, port);
}

quint16 ServiceStandIn::port() const
{
    return server_.serverPort();
}

QString ServiceStandIn::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void ServiceStandIn::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* connection = new HttpConnection(socket, this);
        connect(connection, &HttpConnection::requestReceived, this,
                [this, connection](const HttpRequest& request) { receive(connection, request); });
    }
}

// --- Pairing and credentials

PairingCode ServiceStandIn::issuePairingCode(const QString& mode)
{
    ServiceDevice device;
    device.deviceId = newUuid();
    device.pairingCode = randomPairingCode();
    device.mode = mode;
    latestDeviceId_ = device.deviceId;
    const QString link = QStringLiteral("kavo-mac://pair?server=") + QString::fromLatin1(QUrl::toPercentEncoding(origin())) +
                         QStringLiteral("&code=") + QString::fromLatin1(QUrl::toPercentEncoding(device.pairingCode));
    const PairingCode code{device.pairingCode, device.deviceId, link};
    devices_.emplace(device.deviceId, std::move(device));
    return code;
}

void ServiceStandIn::setCredentialLifetimes(std::chrono::milliseconds access, std::chrono::milliseconds refresh)
{
    accessLifetime_ = access;
    refreshLifetime_ = refresh;
}

void ServiceStandIn::expireCredentials(const QString& deviceId, bool refreshToo)
{
    if (ServiceDevice* device = deviceFor(deviceId)) {
        device->accessExpiresAt = nowMs() - 1;
        for (auto& earlier : device->earlierAccessTokens)
            earlier.second = nowMs() - 1;
        if (refreshToo)
            device->refreshExpiresAt = nowMs() - 1;
    }
}

std::optional<ServiceDevice> ServiceStandIn::device(const QString& deviceId) const
{
    const auto found = devices_.find(deviceId);
    if (found == devices_.end())
        return std::nullopt;
    return found->second;
}

QString ServiceStandIn::latestDeviceId() const
{
    return latestDeviceId_;
}

ServiceDevice* ServiceStandIn::deviceFor(const QString& deviceId)
{
    const auto found = devices_.find(deviceId.isEmpty() ? latestDeviceId_ : deviceId);
    return found == devices_.end() ? nullptr : &found->second;
}

void ServiceStandIn::issueCredentials(ServiceDevice& device)
{
    if (!device.accessToken.isEmpty())
        device.earlierAccessTokens.append({device.accessToken, device.accessExpiresAt});
    device.accessToken = randomToken();
    device.accessExpiresAt = nowMs() + accessLifetime_.count();
    device.refreshToken = randomToken();
    device.refreshExpiresAt = nowMs() + refreshLifetime_.count();
}

// --- Polls and commands

void ServiceStandIn::setPollHold(std::chrono::milliseconds hold)
{
    // The client counts 30 s of silence as a failure; a test that wants that uses a
    // stalled answer instead.
    pollHold_ = std::clamp<std::chrono::milliseconds>(hold, std::chrono::milliseconds(0), std::chrono::seconds(29));
}

QString ServiceStandIn::enqueue(const QString& method, const QJsonArray& args, const QString& deviceId,
                                const QString& commandId)
{
    const QString id = commandId.isEmpty() ? newUuid() : commandId;
    queueCommand(QJsonObject{{QStringLiteral("id"), id},
                             {QStringLiteral("method"), method},
                             {QStringLiteral("args"), args}},
                 deviceId);
    return id;
}

void ServiceStandIn::enqueueRaw(const QJsonValue& command, const QString& deviceId)
{
    queueCommand(command, deviceId);
}

void ServiceStandIn::queueCommand(const QJsonValue& command, const QString& deviceId)
{
    ServiceDevice* device = deviceFor(deviceId);
    if (!device) {
        qWarning("kavo-service: a command for an unknown device was dropped");
        return;
    }
    device->queue.append(command);
    answerHeldPoll(device->deviceId);
}

// Answers the device's held poll with its next command (unless `withCommand` is false),
// or {} when there is none. A client that has gone gets no command: it stays queued.
void ServiceStandIn::answerHeldPoll(const QString& deviceId, bool withCommand)
{
    const std::shared_ptr<HeldPoll> held = heldPolls_.take(deviceId);
    if (!held)
        return;
    held->timer.stop();
    QJsonObject answer;
    ServiceDevice* device = deviceFor(deviceId);
    const bool open = held->exchange->connection && held->exchange->connection->isOpen();
    if (withCommand && open && device && device->ready && !device->queue.isEmpty()) {
        const QJsonValue command = device->queue.takeFirst();
        const QString id = command.toObject().value(QStringLiteral("id")).toString();
        if (!id.isEmpty())
            device->commandIds.append(id);
        answer.insert(QStringLiteral("command"), command);
    }
    finish(held->exchange, HttpAnswer::json(answer));
}

QList<CommandReply> ServiceStandIn::replies(const QString& commandId) const
{
    return replies_.value(commandId);
}

QCoro::Task<CommandReply> ServiceStandIn::awaitReply(QString commandId)
{
    while (replies_.value(commandId).isEmpty()) {
        NextEmission next(this, &ServiceStandIn::replyReceived);
        co_await next;
    }
    co_return replies_.value(commandId).first();
}

int ServiceStandIn::heldPolls() const
{
    return int(heldPolls_.size());
}

// --- The request log

QList<LoggedRequest> ServiceStandIn::requests() const
{
    return log_;
}

QList<LoggedRequest> ServiceStandIn::requests(const QString& servicePath) const
{
    QList<LoggedRequest> matching;
    for (const LoggedRequest& request : log_) {
        if (request.servicePath == servicePath)
            matching.append(request);
    }
    return matching;
}

QCoro::Task<LoggedRequest> ServiceStandIn::awaitRequest(QString servicePath, int nth)
{
    while (requests(servicePath).size() < nth) {
        NextEmission next(this, &ServiceStandIn::requestLogged);
        co_await next;
    }
    co_return requests(servicePath).at(nth - 1);
}

void ServiceStandIn::clearRequests()
{
    loggedBefore_ += log_.size();
    log_.clear();
}

// --- Scripted answers

void ServiceStandIn::script(const QString& servicePath, const ScriptedAnswer& answer)
{
    scripts_.append({servicePath, answer});
}

void ServiceStandIn::clearScripts()
{
    scripts_.clear();
}

std::optional<ScriptedAnswer> ServiceStandIn::takeScript(const QString& servicePath)
{
    for (qsizetype i = 0; i < scripts_.size(); ++i) {
        if (!wildcardMatch(scripts_[i].first, servicePath))
            continue;
        ScriptedAnswer answer = scripts_[i].second;
        if (scripts_[i].second.times > 0 && --scripts_[i].second.times == 0)
            scripts_.removeAt(i);
        return answer;
    }
    return std::nullopt;
}

// --- Recordings, uploads, versions, reports

void ServiceStandIn::setRecordingLimit(std::optional<qint64> captureMs)
{
    recordingLimit_ = captureMs;
}

QStringList ServiceStandIn::recordings() const
{
    return recordings_;
}

std::optional<UploadRecord> ServiceStandIn::upload(const QString& captureId) const
{
    const auto found = uploads_.find(captureId);
    if (found == uploads_.end())
        return std::nullopt;
    return found->second;
}

QByteArray ServiceStandIn::uploadedFile(const QString& captureId) const
{
    const auto found = uploads_.find(captureId);
    return found != uploads_.end() && found->second.completed ? found->second.received : QByteArray();
}

void ServiceStandIn::setUploadFolder(const QString& folder)
{
    uploadFolder_ = folder;
}

void ServiceStandIn::setVersions(const QString& latest, const QString& minimum)
{
    latestVersion_ = latest;
    minimumVersion_ = minimum;
}

QList<FailureReport> ServiceStandIn::failureReports() const
{
    return failureReports_;
}

// --- Requests

void ServiceStandIn::receive(HttpConnection* connection, const HttpRequest& request)
{
    if (control_->handles(request.path)) {
        control_->handle(connection, request);
        return;
    }
    auto exchange = std::make_shared<Exchange>();
    exchange->connection = connection;
    exchange->request = request;
    exchange->servicePath =
        request.path.startsWith(servicePrefix) ? request.path.mid(servicePrefix.size()) : request.path;
    exchange->script = takeScript(exchange->servicePath);
    LoggedRequest logged;
    static_cast<HttpRequest&>(logged) = request;
    logged.servicePath = exchange->servicePath;
    exchange->sequence = loggedBefore_ + log_.size();
    log_.append(logged);
    Q_EMIT requestLogged(logged);

    const auto delay = exchange->script ? exchange->script->delay : std::chrono::milliseconds(0);
    if (delay.count() > 0)
        QTimer::singleShot(delay, this, [this, exchange] { carryOut(exchange); });
    else
        carryOut(exchange);
}

void ServiceStandIn::carryOut(std::shared_ptr<Exchange> exchange)
{
    if (const auto& script = exchange->script) {
        const bool refuses = (script->status && *script->status != 200) || script->dropConnection ||
                             !script->serviceCode.isEmpty();
        if (!script->carryOut.value_or(!refuses)) {
            finish(exchange, HttpAnswer::json({}, script->status.value_or(200)));
            return;
        }
    }
    // A held poll is answered later, by answerHeldPoll().
    if (exchange->servicePath == QLatin1String("poll") && exchange->request.method == "POST") {
        HttpAnswer refusal;
        ServiceDevice* device = nullptr;
        if (auto checked = checkPost(exchange->request, false))
            refusal = *checked;
        else
            device = authenticate(exchange->request, refusal);
        if (device) {
            if (auto answer = poll(*device, exchange))
                finish(exchange, *answer);
            return;
        }
        finish(exchange, refusal);
        return;
    }
    finish(exchange, route(exchange));
}

void ServiceStandIn::finish(std::shared_ptr<Exchange> exchange, HttpAnswer answer)
{
    bool drop = false;
    std::optional<qsizetype> truncateAt;
    bool stall = false;
    if (const auto& script = exchange->script) {
        if (script->status)
            answer.status = *script->status;
        if (!script->serviceCode.isEmpty())
            answer.body = HttpAnswer::refusal(answer.status, script->serviceCode).body;
        if (script->body) {
            answer.body = *script->body;
            answer.contentType = "application/json";
        }
        drop = script->dropConnection;
        truncateAt = script->truncateAt;
        stall = script->stall;
    }
    const qint64 index = exchange->sequence - loggedBefore_;
    const bool open = exchange->connection && exchange->connection->isOpen();
    const int status = drop || !open ? 0 : answer.status;
    if (index >= 0 && index < log_.size())
        log_[index].status = status;
    Q_EMIT requestAnswered(exchange->request.method, exchange->request.path, status);
    if (!open)
        return;
    if (drop)
        exchange->connection->drop(answer);
    else if (truncateAt)
        exchange->connection->answerTruncated(answer, *truncateAt, stall);
    else
        exchange->connection->answer(answer);
}

std::optional<HttpAnswer> ServiceStandIn::checkPost(const HttpRequest& request, bool chunk) const
{
    const QByteArray version = request.header("X-Kavo-App-Version");
    if (version.isEmpty())
        return badRequest(QStringLiteral("app_version_required"), QStringLiteral("X-Kavo-App-Version is missing"));
    const QByteArray expectedType = chunk ? "application/octet-stream" : "application/json";
    if (request.header("Content-Type") != expectedType)
        return HttpAnswer::refusal(415, QStringLiteral("unsupported_media_type"),
                                   QStringLiteral("Content-Type must be ") + QString::fromLatin1(expectedType));
    if (chunk) {
        if (!request.hasHeader("X-Kavo-Offset"))
            return badRequest(QStringLiteral("offset_required"), QStringLiteral("X-Kavo-Offset is missing"));
    } else {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return badRequest(QStringLiteral("invalid_json"), QStringLiteral("the body must be a JSON object"));
    }
    if (!minimumVersion_.isEmpty() && versionBelow(QString::fromUtf8(version), minimumVersion_)) {
        return HttpAnswer::json({{QStringLiteral("error"), QStringLiteral("app_update_required")},
                                 {QStringLiteral("minimumAppVersion"), minimumVersion_},
                                 {QStringLiteral("latestAppVersion"), latestVersion_}},
                                426);
    }
    return std::nullopt;
}

ServiceDevice* ServiceStandIn::authenticate(const HttpRequest& request, HttpAnswer& refusal,
                                            bool connectionTokenToo)
{
    const QByteArray header = request.header("Authorization");
    if (header.isEmpty()) {
        refusal = HttpAnswer::refusal(401, QStringLiteral("authorization_required"),
                                      QStringLiteral("Authorization: Bearer is missing"));
        return nullptr;
    }
    if (!header.startsWith("Bearer ") || header.size() <= 7) {
        refusal = HttpAnswer::refusal(401, QStringLiteral("authorization_malformed"),
                                      QStringLiteral("Authorization must be \"Bearer <token>\""));
        return nullptr;
    }
    const QString token = QString::fromUtf8(header.mid(7));
    // The device the token belongs to, and until when it is good.
    ServiceDevice* owner = nullptr;
    qint64 expiresAt = 0;
    for (auto& [id, device] : devices_) {
        if (!device.paired || device.revoked)
            continue;
        if (device.accessToken == token) {
            owner = &device;
            expiresAt = device.accessExpiresAt;
        } else if (connectionTokenToo && device.connectionToken == token) {
            owner = &device;
            expiresAt = std::numeric_limits<qint64>::max();
        }
        for (const auto& [earlier, earlierExpiry] : device.earlierAccessTokens) {
            if (earlier == token) {
                owner = &device;
                expiresAt = earlierExpiry;
            }
        }
        if (owner)
            break;
    }
    if (!owner) {
        refusal = HttpAnswer::refusal(401, QStringLiteral("device_credentials_invalid"),
                                      QStringLiteral("the bearer token is not known"));
        return nullptr;
    }
    if (expiresAt <= nowMs()) {
        refusal = HttpAnswer::refusal(401, QStringLiteral("device_credentials_expired"),
                                      QStringLiteral("the access token has expired"));
        return nullptr;
    }
    return owner;
}

HttpAnswer ServiceStandIn::route(std::shared_ptr<Exchange> exchange)
{
    const HttpRequest& request = exchange->request;
    const QString path = exchange->servicePath;
    if (request.path == manifestPath) {
        if (request.method != "GET")
            return HttpAnswer::refusal(405, QStringLiteral("method_not_allowed"), QStringLiteral("use GET"));
        return manifestAnswer();
    }
    if (!request.path.startsWith(servicePrefix))
        return HttpAnswer::refusal(404, QStringLiteral("unknown_path"), request.path);
    if (path == QLatin1String("version")) {
        if (request.method != "GET")
            return HttpAnswer::refusal(405, QStringLiteral("method_not_allowed"), QStringLiteral("use GET"));
        return versionAnswer(request);
    }

    const QStringList parts = path.split(QLatin1Char('/'));
    const bool known = path == QLatin1String("poll") || path == QLatin1String("pair") || path == QLatin1String("device/refresh") ||
                       path == QLatin1String("device/resume") || path == QLatin1String("device/revoke") ||
                       path == QLatin1String("ready") || path == QLatin1String("disconnect") ||
                       path == QLatin1String("diagnostics") || path == QLatin1String("desktop-recording/begin") ||
                       (parts.size() == 2 && parts[0] == QLatin1String("result") && !parts[1].isEmpty()) ||
                       (parts.size() == 3 && parts[0] == QLatin1String("desktop-upload") &&
                        QStringList{QStringLiteral("begin"), QStringLiteral("chunk"), QStringLiteral("complete"),
                                    QStringLiteral("publish")}
                            .contains(parts[2]));
    if (!known)
        return HttpAnswer::refusal(404, QStringLiteral("unknown_path"), request.path);
    if (request.method != "POST")
        return HttpAnswer::refusal(405, QStringLiteral("method_not_allowed"), QStringLiteral("use POST"));
    const bool chunk = parts.size() == 3 && parts[2] == QLatin1String("chunk");
    if (auto refusal = checkPost(request, chunk))
        return *refusal;

    if (path == QLatin1String("pair"))
        return pair(request);
    if (path == QLatin1String("device/refresh"))
        return refresh(request);

    HttpAnswer refusal;
    ServiceDevice* device = authenticate(request, refusal, path == QLatin1String("disconnect"));
    if (!device)
        return refusal;
    if (path == QLatin1String("device/resume"))
        return HttpAnswer::json({});
    if (path == QLatin1String("device/revoke"))
        return revoke(*device);
    if (path == QLatin1String("ready"))
        return ready(*device, request);
    if (path == QLatin1String("disconnect"))
        return disconnect(*device);
    if (path == QLatin1String("diagnostics"))
        return diagnostics(*device, request);
    if (path == QLatin1String("desktop-recording/begin"))
        return beginRecording(request);
    if (parts[0] == QLatin1String("result"))
        return result(*device, parts[1], request);
    return uploadStep(parts[1], parts[2], request);
}

HttpAnswer ServiceStandIn::pair(const HttpRequest& request)
{
    if (request.hasHeader("Authorization"))
        return badRequest(QStringLiteral("unexpected_authorization"), QStringLiteral("pair is sent without a bearer"));
    const QJsonObject body = request.json();
    if (!body.value(QStringLiteral("code")).isString() || body.value(QStringLiteral("persistent")) != QJsonValue(true) ||
        !body.value(QStringLiteral("deviceName")).isString())
        return badRequest(QStringLiteral("invalid_request"),
                          QStringLiteral("pair takes {\"code\": string, \"persistent\": true, \"deviceName\": string}"));
    const QString code = body.value(QStringLiteral("code")).toString();
    ServiceDevice* device = nullptr;
    for (auto& [id, candidate] : devices_) {
        if (!candidate.paired && !candidate.pairingCode.isEmpty() && candidate.pairingCode == code)
            device = &candidate;
    }
    if (!device)
        return badRequest(QStringLiteral("pairing_code_invalid"), QStringLiteral("unknown or used pairing code"));
    device->paired = true;
    device->pairingCode.clear(); // one time only
    device->deviceName = body.value(QStringLiteral("deviceName")).toString();
    device->connectionToken = randomToken();
    issueCredentials(*device);
    return HttpAnswer::json({{QStringLiteral("token"), device->connectionToken},
                             {QStringLiteral("mode"), device->mode},
                             {QStringLiteral("deviceId"), device->deviceId},
                             {QStringLiteral("accessToken"), device->accessToken},
                             {QStringLiteral("accessExpiresAt"), double(device->accessExpiresAt)},
                             {QStringLiteral("refreshToken"), device->refreshToken},
                             {QStringLiteral("refreshExpiresAt"), double(device->refreshExpiresAt)}});
}

HttpAnswer ServiceStandIn::refresh(const HttpRequest& request)
{
    const QJsonValue token = request.json().value(QStringLiteral("refreshToken"));
    if (!token.isString() || token.toString().isEmpty())
        return badRequest(QStringLiteral("invalid_request"), QStringLiteral("device/refresh takes {\"refreshToken\": string}"));
    for (auto& [id, device] : devices_) {
        if (!device.paired || device.revoked || device.refreshToken != token.toString())
            continue;
        if (device.refreshExpiresAt <= nowMs())
            return HttpAnswer::refusal(401, QStringLiteral("device_credentials_expired"),
                                       QStringLiteral("the refresh token has expired"));
        issueCredentials(device);
        ++device.refreshCount;
        return HttpAnswer::json({{QStringLiteral("deviceId"), device.deviceId},
                                 {QStringLiteral("accessToken"), device.accessToken},
                                 {QStringLiteral("accessExpiresAt"), double(device.accessExpiresAt)},
                                 {QStringLiteral("refreshToken"), device.refreshToken},
                                 {QStringLiteral("refreshExpiresAt"), double(device.refreshExpiresAt)}});
    }
    return HttpAnswer::refusal(401, QStringLiteral("device_credentials_invalid"),
                               QStringLiteral("the refresh token is not known (or was rotated out)"));
}

HttpAnswer ServiceStandIn::ready(ServiceDevice& device, const HttpRequest& request)
{
    const QJsonObject body = request.json();
    if (!body.value(QStringLiteral("captureConsent")).isBool() || !body.value(QStringLiteral("control")).isBool())
        return badRequest(QStringLiteral("invalid_request"),
                          QStringLiteral("ready takes {\"captureConsent\": bool, \"control\": bool}"));
    if (!body.value(QStringLiteral("captureConsent")).toBool())
        return HttpAnswer::refusal(403, QStringLiteral("desktop_capture_consent_required"));
    device.ready = true;
    device.control = body.value(QStringLiteral("control")).toBool();
    return HttpAnswer::json({});
}

HttpAnswer ServiceStandIn::disconnect(ServiceDevice& device)
{
    device.ready = false;
    answerHeldPoll(device.deviceId);
    return HttpAnswer::json({});
}

HttpAnswer ServiceStandIn::revoke(ServiceDevice& device)
{
    device.revoked = true;
    device.ready = false;
    answerHeldPoll(device.deviceId);
    return HttpAnswer::json({});
}

std::optional<HttpAnswer> ServiceStandIn::poll(ServiceDevice& device, std::shared_ptr<Exchange> exchange)
{
    if (!device.ready)
        return HttpAnswer::refusal(409, QStringLiteral("local_browser_disconnected"),
                                   QStringLiteral("poll before ready, or after disconnect"));
    // One poll at a time per device: an earlier one still held is let go, without a command.
    answerHeldPoll(device.deviceId, false);
    auto held = std::make_shared<HeldPoll>();
    held->exchange = exchange;
    heldPolls_.insert(device.deviceId, held);
    if (!device.queue.isEmpty()) {
        answerHeldPoll(device.deviceId);
        return std::nullopt;
    }
    const QString deviceId = device.deviceId;
    held->timer.setSingleShot(true);
    connect(&held->timer, &QTimer::timeout, this, [this, deviceId] { answerHeldPoll(deviceId); });
    held->timer.start(pollHold_);
    // A client that gives up frees its place at once.
    if (exchange->connection) {
        connect(exchange->connection, &HttpConnection::closed, &held->timer, [this, deviceId, exchange] {
            const auto current = heldPolls_.value(deviceId);
            if (current && current->exchange == exchange)
                answerHeldPoll(deviceId, false);
        });
    }
    return std::nullopt;
}

HttpAnswer ServiceStandIn::result(ServiceDevice& device, const QString& commandId, const HttpRequest& request)
{
    if (!device.commandIds.contains(commandId))
        return HttpAnswer::refusal(404, QStringLiteral("command_unknown"),
                                   QStringLiteral("no command with this id (compared exactly) was sent to the device"));
    const QJsonObject body = request.json();
    const bool success = body.size() == 2 && body.contains(QStringLiteral("value")) &&
                         body.value(QStringLiteral("meta")).isObject();
    const bool error = body.size() == 1 && body.value(QStringLiteral("error")).isString();
    if (!success && !error)
        return badRequest(QStringLiteral("invalid_result"),
                          QStringLiteral("a result is {\"value\", \"meta\": object} or {\"error\": string}"));
    const CommandReply reply{commandId, body};
    replies_[commandId].append(reply);
    Q_EMIT replyReceived(reply);
    return HttpAnswer::json({});
}

HttpAnswer ServiceStandIn::diagnostics(ServiceDevice& device, const HttpRequest& request)
{
    const QJsonObject body = request.json();
    const QStringList keys = body.keys();
    const bool valid = keys == QStringList{QStringLiteral("appVersion"), QStringLiteral("code"), QStringLiteral("event")} &&
                       std::all_of(body.begin(), body.end(), [](const QJsonValue& value) { return value.isString(); });
    if (!valid)
        return badRequest(QStringLiteral("invalid_request"),
                          QStringLiteral("diagnostics takes exactly {\"event\", \"code\", \"appVersion\"} strings"));
    const FailureReport report{device.deviceId, body.value(QStringLiteral("event")).toString(),
                               body.value(QStringLiteral("code")).toString(),
                               body.value(QStringLiteral("appVersion")).toString()};
    failureReports_.append(report);
    Q_EMIT failureReported(report);
    return HttpAnswer::json({});
}

HttpAnswer ServiceStandIn::beginRecording(const HttpRequest& request)
{
    const QString requestId = request.json().value(QStringLiteral("requestId")).toString();
    if (!isLowerUuid(requestId))
        return badRequest(QStringLiteral("invalid_request"),
                          QStringLiteral("desktop-recording/begin takes {\"requestId\": lower-case UUID}"));
    // The same request sent again (a lost reply) gets the same capture.
    QString id = recordingsByRequest_.value(requestId);
    if (id.isEmpty()) {
        id = newUuid();
        recordingsByRequest_.insert(requestId, id);
        recordings_.append(id);
    }
    QJsonObject answer{{QStringLiteral("id"), id}};
    if (recordingLimit_)
        answer.insert(QStringLiteral("captureMs"), double(*recordingLimit_));
    return HttpAnswer::json(answer);
}

HttpAnswer ServiceStandIn::uploadStep(const QString& captureId, const QString& step, const HttpRequest& request)
{
    if (!isLowerUuid(captureId))
        return badRequest(QStringLiteral("invalid_capture_id"), QStringLiteral("the capture id must be a lower-case UUID"));
    const auto receipt = [](const UploadRecord& upload) {
        return HttpAnswer::json({{QStringLiteral("received"), double(upload.received.size())}});
    };

    if (step == QLatin1String("begin")) {
        const QJsonObject body = request.json();
        const QJsonValue bytes = body.value(QStringLiteral("bytes"));
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        const QString sha256 = body.value(QStringLiteral("sha256")).toString();
        const QJsonObject media = body.value(QStringLiteral("media")).toObject();
        const QJsonValue layers = media.value(QStringLiteral("layers"));
        const bool valid =
            isInteger(bytes) && bytes.toInteger() >= 1 && bytes.toInteger() <= maximumUploadBytes &&
            hex.match(sha256).hasMatch() && isInteger(media.value(QStringLiteral("width"))) &&
            isInteger(media.value(QStringLiteral("height"))) && isInteger(media.value(QStringLiteral("durationMs"))) &&
            media.value(QStringLiteral("durationMs")).toInteger() >= 1 &&
            (layers.isUndefined() || layers.toObject().value(QStringLiteral("samples")).isArray());
        if (!valid)
            return badRequest(QStringLiteral("invalid_upload"),
                              QStringLiteral("begin takes {\"bytes\": 1..268435456, \"sha256\": 64 lower-case hex, "
                                             "\"media\": {\"width\", \"height\", \"durationMs\" >= 1, \"layers\"?}}"));
        auto found = uploads_.find(captureId);
        if (found != uploads_.end()) {
            if (found->second.bytes != bytes.toInteger() || found->second.sha256 != sha256)
                return HttpAnswer::refusal(409, QStringLiteral("upload_mismatch"),
                                           QStringLiteral("this capture was begun with another size or SHA-256"));
            found->second.media = media;
            return receipt(found->second);
        }
        UploadRecord upload{captureId, bytes.toInteger(), sha256, media, {}, false, false};
        uploads_.emplace(captureId, upload);
        return receipt(upload);
    }

    const auto found = uploads_.find(captureId);
    if (found == uploads_.end())
        return HttpAnswer::refusal(404, QStringLiteral("upload_unknown"), QStringLiteral("begin comes first"));
    UploadRecord& upload = found->second;

    if (step == QLatin1String("chunk")) {
        bool number = false;
        const QByteArray offsetText = request.header("X-Kavo-Offset");
        const qint64 offset = offsetText.toLongLong(&number);
        static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
        if (!number || !decimal.match(QString::fromLatin1(offsetText)).hasMatch())
            return badRequest(QStringLiteral("offset_invalid"), QStringLiteral("X-Kavo-Offset must be a decimal number"));
        if (request.body.isEmpty() || request.body.size() > maximumChunkBytes)
            return HttpAnswer::refusal(413, QStringLiteral("chunk_size_invalid"),
                                       QStringLiteral("a chunk holds 1 to 4194304 bytes"));
        if (offset + request.body.size() > upload.bytes)
            return badRequest(QStringLiteral("chunk_beyond_end"), QStringLiteral("the chunk ends after the announced size"));
        const qint64 received = upload.received.size();
        if (offset > received) {
            QJsonObject refusal{{QStringLiteral("error"), QStringLiteral("offset_mismatch")},
                                {QStringLiteral("received"), double(received)}};
            return HttpAnswer::json(refusal, 409);
        }
        // A chunk sent again after a lost reply: harmless when its bytes are the same.
        const qint64 overlap = std::min<qint64>(received - offset, request.body.size());
        if (upload.received.mid(offset, overlap) != request.body.left(overlap))
            return HttpAnswer::refusal(409, QStringLiteral("chunk_mismatch"),
                                       QStringLiteral("these bytes differ from the ones already received"));
        upload.received += request.body.mid(overlap);
        return receipt(upload);
    }
    if (step == QLatin1String("complete")) {
        if (upload.completed)
            return HttpAnswer::json({});
        if (upload.received.size() < upload.bytes)
            return HttpAnswer::refusal(409, QStringLiteral("upload_incomplete"),
                                       QStringLiteral("%1 of %2 bytes received").arg(upload.received.size()).arg(upload.bytes));
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(upload.received, QCryptographicHash::Sha256).toHex());
        if (digest != upload.sha256) {
            // The bytes are worthless: the next begin starts over.
            upload.received.clear();
            return HttpAnswer::refusal(422, QStringLiteral("sha256_mismatch"),
                                       QStringLiteral("the received bytes do not match the announced SHA-256"));
        }
        upload.completed = true;
        if (!uploadFolder_.isEmpty()) {
            QDir().mkpath(uploadFolder_);
            QFile file(QDir(uploadFolder_).filePath(captureId + QStringLiteral(".mp4")));
            if (file.open(QIODevice::WriteOnly))
                file.write(upload.received);
        }
        Q_EMIT uploadCompleted(captureId);
        return HttpAnswer::json({});
    }
    // publish
    if (!upload.completed)
        return HttpAnswer::refusal(409, QStringLiteral("upload_incomplete"), QStringLiteral("complete comes first"));
    upload.published = true;
    return HttpAnswer::json({});
}

HttpAnswer ServiceStandIn::versionAnswer(const HttpRequest& request) const
{
    // A plain request: the client must not hand its credential to the update check.
    if (request.hasHeader("Authorization") || request.hasHeader("X-Kavo-App-Version"))
        return badRequest(QStringLiteral("unexpected_header"),
                          QStringLiteral("the version request carries no Authorization and no X-Kavo-App-Version"));
    QJsonObject answer{{QStringLiteral("latestAppVersion"), latestVersion_}};
    if (!minimumVersion_.isEmpty())
        answer.insert(QStringLiteral("minimumAppVersion"), minimumVersion_);
    return HttpAnswer::json(answer);
}

HttpAnswer ServiceStandIn::manifestAnswer() const
{
    return HttpAnswer::json({{QStringLiteral("latest"), QJsonObject{{QStringLiteral("version"), latestVersion_}}}});
}

} // namespace kavo::service
