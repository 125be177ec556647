#include "Kavo/model/Studio.h"

#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/shared/KavoHTTPError.h"
#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/model/DesktopControls.h"
#include "Kavo/model/DeviceKeychain.h"
#include "Kavo/model/FloatingBar.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/task/Spawn.h"

#include <QUrlQuery>

namespace kavo {

namespace {

const char* presence(bool present, const char* yes, const char* no) { return present ? yes : no; }

QString firstItem(const QUrlQuery& query, const QString& key)
{
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        if (name == key)
            return value;
    return {};
}

bool isUnauthorized(const std::exception_ptr& error)
{
    const auto* http = dynamic_cast<const KavoHTTPError*>(exceptionIn(error));
    return http && http->status() == 401;
}

// Built outside the coroutines: GCC 12 cannot keep a braced list of literals across a
// suspension.
QJsonObject pairBody(const QString& code)
{
    // Trimmed only when sent; the field keeps what the user typed.
    return {{QStringLiteral("code"), code.trimmed()},
            {QStringLiteral("persistent"), true},
            {QStringLiteral("deviceName"), QStringLiteral("Mac")}};
}

QJsonObject readyBody(bool control)
{
    return {{QStringLiteral("captureConsent"), true}, {QStringLiteral("control"), control}};
}

} // namespace

QJsonObject Studio::refreshBody(const QString& refreshToken)
{
    return {{QStringLiteral("refreshToken"), refreshToken}};
}

QCoro::Task<void> Studio::remember(QJsonObject reply)
{
    const DeviceIdentity identity = DeviceIdentity::fromJson(reply);
    token = identity.accessToken;
    co_await DeviceKeychain::save(m_services.credentials, identity, m_server);
    this->identity = identity;
    setPaired(true);
}

QCoro::Task<void> Studio::pair()
{
    qCInfo(kavoLog(), "share requested busy=%d connected=%d selection=%s paired=%d code=%s", int(m_busy),
           int(m_connected), presence(!m_selection.isEmpty(), "set", "none"), int(m_paired),
           presence(!m_code.isEmpty(), "present", "empty"));
    // busy covers a running teardown too; disconnecting is checked for itself all the same.
    // A recording by hand still finishing or uploading holds current until it ends.
    if (m_busy || m_connected || m_recording || m_manual || m_uploading || disconnecting || !selectedSource())
        co_return;
    setConsent(true);
    setBusy(true);

    std::exception_ptr failure;
    try {
        endpoint = validatedEndpoint();
        bool withCode = !identity;
        if (identity) {
            std::exception_ptr resumeFailure;
            try {
                const QJsonObject reply = co_await post(QStringLiteral("device/refresh"),
                                                        refreshBody(identity->refreshToken));
                co_await remember(reply);
                co_await post(QStringLiteral("device/resume"), {});
            } catch (...) {
                resumeFailure = std::current_exception();
            }
            if (resumeFailure) {
                if (!isUnauthorized(resumeFailure))
                    std::rethrow_exception(resumeFailure);
                qCInfo(kavoLog(), "saved pairing rejected by server; discarding it (code %s)",
                       presence(!m_code.isEmpty(), "present", "absent"));
                try {
                    co_await DeviceKeychain::remove(m_services.credentials, m_server);
                } catch (...) {
                }
                identity.reset();
                setPaired(false);
                token.reset();
                if (m_code.isEmpty())
                    throw KavoError(QStringLiteral("This computer's saved pairing is no longer valid. Enter a new code from "
                                                   "your agent or open a setup link, then share again."));
                withCode = true;
            }
        }
        if (withCode) {
            const QJsonObject reply = co_await post(QStringLiteral("pair"), pairBody(m_code));
            const QJsonValue pairToken = reply.value(QLatin1String("token"));
            if (!pairToken.isString())
                throw KavoError(QStringLiteral("Invalid pairing response"));
            token = pairToken.toString();
            if (reply.value(QLatin1String("mode")).toString() != QLatin1String("desktop")
                || !reply.value(QLatin1String("mode")).isString())
                throw KavoError(QStringLiteral("Ask your agent to use desktop_recording_pair for this desktop app."));
            co_await remember(reply);
        }
        const bool control = m_allowControl && m_services.desktopControls.available();
        co_await post(QStringLiteral("ready"), readyBody(control));
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        qCWarning(kavoLog(), "pair failed: %s", qUtf8Printable(describe(failure)));
        diagnose(QStringLiteral("pair_failed"), failure);
        setStatus(describe(failure));
        if (token) {
            try {
                co_await post(QStringLiteral("disconnect"), {});
            } catch (...) {
            }
        }
        token.reset();
        setBusy(false);
        co_return;
    }

    setCode(QString());
    setConnected(true);
    setStatus(QStringLiteral("Connected. Your agent can record ") + selectedSourceName()
              + QStringLiteral(" whenever it needs to."));
    connectionGeneration = QUuid::createUuid();
    loop = spawn(&Studio::whileAlive<&Studio::poll, QUuid>, lifetime(), this, connectionGeneration);
    scheduleRefresh(connectionGeneration);
    setBusy(false);
}

void Studio::applySetupLink(const QUrl& url)
{
    if (url.scheme() != QLatin1String("kavo-mac"))
        return;
    const QString unsupported = QStringLiteral("This Kavo link is not supported.");
    if (url.host() != QLatin1String("pair") || !url.isValid() || !url.hasQuery()) {
        setStatus(unsupported);
        return;
    }
    if (m_connected || m_recording || m_busy || disconnecting) {
        setStatus(QStringLiteral("Finish or stop the current recording before using a setup link."));
        return;
    }
    const QUrlQuery query(url);
    const QString linkServer = firstItem(query, QStringLiteral("server"));
    const QString linkCode = firstItem(query, QStringLiteral("code"));

    // The origin rules of pairing, applied to the link's origin: validatedEndpoint() reads
    // the model's server, which holds the link's origin for the check only, unannounced.
    const QString typed = std::exchange(m_server, linkServer);
    bool acceptable = true;
    try {
        validatedEndpoint();
    } catch (const KavoError&) {
        acceptable = false;
    }
    m_server = typed;
    if (!acceptable) {
        setStatus(QStringLiteral("The setup link points to an unsupported server. Use an HTTPS Kavo server."));
        return;
    }
    const QString host = QUrl(linkServer).host().isEmpty() ? QStringLiteral("this server") : QUrl(linkServer).host();

    // The paired origin of now resumes by itself: the link asks for nothing it has not got.
    if (linkServer == m_server && m_paired) {
        setCode(QString());
        setStatus(QStringLiteral("This computer is already paired with %1.").arg(host));
        spawn(&Studio::whileAlive<&Studio::autoShare>, lifetime(), this);
        return;
    }

    // Any other origin: a link from anyone must not move this computer to another service
    // and share a screen there unasked. Fill in the form and let the user say yes first.
    if (linkServer != m_server) {
        // A link replacing one still unanswered returns, if declined, to before the first.
        if (!m_pendingSetupLink || !m_linkReturn)
            m_linkReturn = LinkReturn{m_server, identity};
        setServer(linkServer);
        identity.reset();
        setPaired(false);
        token.reset();
        spawn(&Studio::whileAlive<&Studio::loadLinkIdentity>, lifetime(), this);
    }
    setCode(linkCode);
    if (linkCode.isEmpty()) {
        m_pendingSetupLink.reset();
        m_linkReturn.reset();
        setStatus(QStringLiteral("Setup link received without a code. Ask for a new link."));
        return;
    }
    m_pendingSetupLink = host;
    setStatus(QStringLiteral("Setup link received for %1. Confirm to pair this computer with it.").arg(host));
    Q_EMIT setupLinkNeedsConfirmation(host);
}

void Studio::confirmSetupLink()
{
    if (!m_pendingSetupLink)
        return;
    m_pendingSetupLink.reset();
    m_linkReturn.reset();
    if (m_connected || m_recording || m_busy || disconnecting) {
        setStatus(QStringLiteral("Finish or stop the current recording before using a setup link."));
        return;
    }
    setStatus(QStringLiteral("Setup link received. Connecting…"));
    spawn(&Studio::whileAlive<&Studio::connectFromLink>, lifetime(), this);
}

void Studio::declineSetupLink()
{
    if (!m_pendingSetupLink)
        return;
    m_pendingSetupLink.reset();
    setCode(QString());
    // Declined: back to the origin and credential of before the link.
    if (m_linkReturn) {
        setServer(m_linkReturn->server);
        identity = m_linkReturn->identity;
        setPaired(identity.has_value());
        m_linkReturn.reset();
    }
    setStatus(initialStatus);
}

QCoro::Task<void> Studio::loadLinkIdentity()
{
    // A read error counts as no credential: the link's code pairs anew.
    const QString server = m_server;
    std::optional<DeviceIdentity> loaded;
    try {
        loaded = co_await DeviceKeychain::load(m_services.credentials, server);
    } catch (...) {
    }
    if (server != m_server || identity)
        co_return;
    identity = loaded;
    setPaired(loaded.has_value());
}

QCoro::Task<void> Studio::connectFromLink()
{
    // The new origin's credential, when the store has one: the link's code is then only the
    // fallback of a refused resume.
    if (!identity)
        co_await loadLinkIdentity();
    if (m_sources.isEmpty())
        co_await refresh();
    if (m_selection.isEmpty()) {
        const auto source = defaultSource();
        setSelection(source ? source->id : QString());
    }
    co_await pair();
    if (m_connected) {
        setShowHUD(true);
        bar().show();
    }
}

QCoro::Task<void> Studio::autoShare()
{
    if (!m_paired || m_connected || m_recording || m_busy || disconnecting || updateRequired())
        co_return;
    if (m_selection.isEmpty()) {
        const auto source = defaultSource();
        setSelection(source ? source->id : QString());
    }
    if (m_selection.isEmpty())
        co_return;
    co_await pair();
}

} // namespace kavo
