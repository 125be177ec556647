#include "Kavo/model/Studio.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/capture/KavoError.h"
#include "Kavo/capture/KavoLog.h"
#include "Kavo/model/DesktopControls.h"
#include "Kavo/model/FloatingBar.h"
#include "Kavo/platform/AppInfo.h"
#include "Kavo/platform/UserDefaults.h"
#include "Kavo/platform/WindowServer.h"

namespace kavo {

namespace {

const QString allowControlKey = QStringLiteral("allowControl");
const QString diagnosticsOptInKey = QStringLiteral("diagnosticsOptIn");
const QString showBarKey = QStringLiteral("showBar");
const QString autoTrashUploadedKey = QStringLiteral("autoTrashUploaded");

bool setting(const QString& key, bool absent)
{
    return UserDefaults::boolValue(*UserDefaults::store(), key).value_or(absent);
}

void store(const QString& key, bool value)
{
    UserDefaults::store()->setValue(key, value);
}

} // namespace

Studio::Studio(CaptureJournal journal, StudioServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_allowControl(setting(allowControlKey, false))
    , m_diagnosticsOptIn(setting(diagnosticsOptInKey, false))
    , m_showHUD(setting(showBarKey, true))
    , m_autoTrashUploaded(setting(autoTrashUploadedKey, true))
    , m_journal(std::move(journal))
    , m_capture(std::make_unique<Capture>(m_services.screenCapture, m_services.windowServer, m_services.clock))
{
}

Studio::~Studio() = default;

QString Studio::appVersion()
{
    static const QString version = AppInfo::shortVersion();
    return version;
}

template <typename T, typename Observer>
void Studio::publish(T& field, T value, void (Studio::*changed)(), Observer observer)
{
    Q_EMIT objectWillChange();
    field = std::move(value);
    observer();
    Q_EMIT(this->*changed)();
}

template <typename T>
void Studio::publish(T& field, T value, void (Studio::*changed)())
{
    publish(field, std::move(value), changed, [] {});
}

void Studio::setServer(QString server) { publish(m_server, std::move(server), &Studio::serverChanged); }
void Studio::setCode(QString code) { publish(m_code, std::move(code), &Studio::codeChanged); }
void Studio::setSources(QList<CaptureSource> sources) { publish(m_sources, std::move(sources), &Studio::sourcesChanged); }
void Studio::setSelection(QString selection) { publish(m_selection, std::move(selection), &Studio::selectionChanged); }
void Studio::setPreview(QImage preview) { publish(m_preview, std::move(preview), &Studio::previewChanged); }
void Studio::setThumbnails(QHash<QUuid, QImage> thumbnails)
{
    publish(m_thumbnails, std::move(thumbnails), &Studio::thumbnailsChanged);
}
void Studio::setConnected(bool connected) { publish(m_connected, connected, &Studio::connectedChanged); }
void Studio::setPaired(bool paired) { publish(m_paired, paired, &Studio::pairedChanged); }
void Studio::setBusy(bool busy) { publish(m_busy, busy, &Studio::busyChanged); }
void Studio::setRecording(bool recording) { publish(m_recording, recording, &Studio::recordingChanged); }
void Studio::setRecordingSource(QString recordingSource)
{
    publish(m_recordingSource, std::move(recordingSource), &Studio::recordingSourceChanged);
}
void Studio::setUploading(bool uploading) { publish(m_uploading, uploading, &Studio::uploadingChanged); }
void Studio::setManual(bool manual) { publish(m_manual, manual, &Studio::manualChanged); }
void Studio::setSaved(std::optional<QString> saved) { publish(m_saved, std::move(saved), &Studio::savedChanged); }
void Studio::setRecent(QList<LocalCapture> recent) { publish(m_recent, std::move(recent), &Studio::recentChanged); }
void Studio::setUpdate(UpdateDecision update) { publish(m_update, std::move(update), &Studio::updateChanged); }

void Studio::setConsent(bool consent)
{
    publish(m_consent, consent, &Studio::consentChanged, [this] {
        qCInfo(kavoLog(), "consent=%d blocker=%s", int(m_consent), qUtf8Printable(shareBlocker().value_or(QStringLiteral("none"))));
    });
}

void Studio::setStatus(QString status)
{
    publish(m_status, std::move(status), &Studio::statusChanged,
            [this] { qCInfo(kavoLog(), "status: %s", qUtf8Printable(m_status)); });
}

void Studio::setAllowControl(bool allowControl)
{
    publish(m_allowControl, allowControl, &Studio::allowControlChanged, [this] {
        store(allowControlKey, m_allowControl);
        if (m_allowControl && !m_services.desktopControls.available())
            m_services.desktopControls.requestPermission();
        // The next desktop method builds a fresh control under the new setting.
        control.reset();
        controlWindow.reset();
    });
}

void Studio::setDiagnosticsOptIn(bool diagnosticsOptIn)
{
    publish(m_diagnosticsOptIn, diagnosticsOptIn, &Studio::diagnosticsOptInChanged,
            [this] { store(diagnosticsOptInKey, m_diagnosticsOptIn); });
}

void Studio::setShowHUD(bool showHUD)
{
    publish(m_showHUD, showHUD, &Studio::showHUDChanged, [this] {
        store(showBarKey, m_showHUD);
        if (m_showHUD)
            bar().show();
        else
            bar().hide();
    });
}

void Studio::setAutoTrashUploaded(bool autoTrashUploaded)
{
    publish(m_autoTrashUploaded, autoTrashUploaded, &Studio::autoTrashUploadedChanged,
            [this] { store(autoTrashUploadedKey, m_autoTrashUploaded); });
}

std::optional<CaptureSource> Studio::selectedSource() const
{
    if (m_selection.isEmpty())
        return std::nullopt;
    for (const CaptureSource& source : m_sources)
        if (source.id == m_selection)
            return source;
    return std::nullopt;
}

std::optional<QString> Studio::shareBlocker() const
{
    if (m_connected)
        return std::nullopt;
    if (m_busy)
        return QStringLiteral("Working…");
    if (m_recording)
        return QStringLiteral("Stop the current recording first.");
    if (m_update.kind == UpdateDecision::Kind::required)
        return QStringLiteral("Update Kavo to keep recording.");
    if (!selectedSource())
        return QStringLiteral("Choose a window or display first.");
    if (m_paired)
        return std::nullopt;
    if (m_code.isEmpty())
        return QStringLiteral("Enter the one-time code from your agent or the console, or open the setup link.");
    return std::nullopt;
}

bool Studio::controlReady() const
{
    if (!m_allowControl || !m_services.desktopControls.available())
        return false;
    const auto source = selectedSource();
    return source && !source->windowIDs.isEmpty();
}

std::shared_ptr<DesktopControl> Studio::desktopControl()
{
    if (!m_allowControl)
        throw KavoError(
            QStringLiteral("local_method_forbidden: turn on Let your agent operate the shared window in Kavo Settings"));
    const auto source = selectedSource();
    if (!source || source->windowIDs.isEmpty())
        throw KavoError(QStringLiteral("local_method_forbidden: share a window, not a display"));
    const std::uint32_t window = source->windowIDs.first();
    // Another window of the same application is another window: the agent must operate the
    // one the user shares now, so the process alone does not decide.
    if (control && controlWindow == window) {
        const auto info = m_services.windowServer.window(window);
        if (info && info->ownerPID != 0 && info->ownerPID == m_services.desktopControls.pid(*control))
            return control;
    }
    auto made = m_services.desktopControls.make(window);
    control = std::move(made);
    controlWindow = window;
    return control;
}

} // namespace kavo
