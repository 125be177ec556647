#pragma once

#include "Kavo/capture/CaptureGuards.h"
#include "Kavo/agent/AgentCommand.h"
#include "Kavo/agent/AgentOutcome.h"
#include "Kavo/capture/CaptureJournal.h"
#include "Kavo/platform/shared/CaptureSource.h"
#include "Kavo/capture/LocalCapture.h"
#include "Kavo/control/WindowResize.h"
#include "Kavo/control/WindowSizing.h"
#include "Kavo/model/DeviceIdentity.h"
#include "Kavo/model/KavoNetwork.h"
#include "Kavo/model/StudioServices.h"
#include "Kavo/model/UpdateDecision.h"
#include "Kavo/platform/task/Cancellation.h"
#include "Kavo/platform/ShareableContent.h"
#include "Kavo/platform/StreamConfiguration.h"
#include "Kavo/platform/task/SharedResult.h"
#include "Kavo/platform/task/TaskHandle.h"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kavo {

class AgentDesktop;
class Capture;
class DesktopControl;
class FloatingBar;
class SourcePicker;
class SystemEvents;

// The one application model. Made once at start-up and kept for the whole run, on the GUI
// thread, where every member is read and written. Its operations are spread over files by
// concern, all named after it: StudioState (this state, the settings and the desktop
// control), StudioHTTP (service requests and origins), StudioDiagnostics (failure reports and
// the support bundle), StudioBar (the floating bar's hooks), StudioSources (the source list
// and the selection), StudioPreviews (stills and thumbnails), StudioWatchdog (the recording
// watchdog), StudioLibrary (play, reveal, Trash and retention), StudioPairing (pairing and
// setup links), StudioTeardown (the teardown, reconnection and system events), StudioRefresh
// (the credential's refresh and forgetting this computer), StudioUpdateCheck, StudioStartup,
// StudioPoll (the agent command loop), StudioAgentCommands (its capture commands),
// StudioWindowSize (a recording's window preset), StudioFinalize (the end of a recording and
// the manifest's stage).
//
// A published property has a getter, a setter and a change signal. Every write goes through
// the setter, which runs the property's observer and emits objectWillChange() before and the
// property's own signal after, also when the value did not change.
class Studio : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool consent READ consent WRITE setConsent NOTIFY consentChanged)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(bool paired READ paired WRITE setPaired NOTIFY pairedChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY recordingChanged)
    Q_PROPERTY(QString recordingSource READ recordingSource WRITE setRecordingSource NOTIFY recordingSourceChanged)
    Q_PROPERTY(bool uploading READ uploading WRITE setUploading NOTIFY uploadingChanged)
    Q_PROPERTY(bool manual READ manual WRITE setManual NOTIFY manualChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool allowControl READ allowControl WRITE setAllowControl NOTIFY allowControlChanged)
    Q_PROPERTY(bool diagnosticsOptIn READ diagnosticsOptIn WRITE setDiagnosticsOptIn NOTIFY diagnosticsOptInChanged)
    Q_PROPERTY(bool showHUD READ showHUD WRITE setShowHUD NOTIFY showHUDChanged)
    Q_PROPERTY(bool autoTrashUploaded READ autoTrashUploaded WRITE setAutoTrashUploaded NOTIFY autoTrashUploadedChanged)
    Q_PROPERTY(bool previewFailed READ previewFailed NOTIFY previewFailedChanged)

public:
    // The built-in service origin and the web console of the service.
    static inline const QString defaultServer = QStringLiteral("https://kavo.example");
    static inline const QString webConsoleOrigin = QStringLiteral("https://console.kavo.example");
    static inline const QString initialStatus = QStringLiteral("Choose a source, then pair with your agent.");

    // Gives every property its default and reads the settings from the one settings store.
    Studio(CaptureJournal journal, StudioServices services, QObject* parent = nullptr);
    ~Studio() override;

    // The application's short version, "dev" when the build has none.
    static QString appVersion();

    // --- Published state, in the model's order (StudioState.cpp)
    const QString& server() const { return m_server; }
    void setServer(QString server);
    const QString& code() const { return m_code; }
    void setCode(QString code);
    const QList<CaptureSource>& sources() const { return m_sources; }
    void setSources(QList<CaptureSource> sources);
    const QString& selection() const { return m_selection; }
    void setSelection(QString selection);
    // A null image when there is no preview.
    const QImage& preview() const { return m_preview; }
    void setPreview(QImage preview);
    const QHash<QUuid, QImage>& thumbnails() const { return m_thumbnails; }
    void setThumbnails(QHash<QUuid, QImage> thumbnails);
    // The still of the selected source could not be taken: no preview will come until the
    // selection changes or a refresh of the preview succeeds.
    bool previewFailed() const { return m_previewFailed; }
    void setPreviewFailed(bool previewFailed);
    // Recordings whose thumbnail could not be made at the last try.
    const QSet<QUuid>& failedThumbnails() const { return m_failedThumbnails; }
    void setFailedThumbnails(QSet<QUuid> failedThumbnails);
    bool consent() const { return m_consent; }
    void setConsent(bool consent);
    bool connected() const { return m_connected; }
    void setConnected(bool connected);
    bool paired() const { return m_paired; }
    void setPaired(bool paired);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    bool recording() const { return m_recording; }
    void setRecording(bool recording);
    const QString& recordingSource() const { return m_recordingSource; }
    void setRecordingSource(QString recordingSource);
    bool uploading() const { return m_uploading; }
    void setUploading(bool uploading);
    bool manual() const { return m_manual; }
    void setManual(bool manual);
    const QString& status() const { return m_status; }
    void setStatus(QString status);
    const std::optional<QString>& saved() const { return m_saved; }
    void setSaved(std::optional<QString> saved);
    const QList<LocalCapture>& recent() const { return m_recent; }
    void setRecent(QList<LocalCapture> recent);
    bool allowControl() const { return m_allowControl; }
    void setAllowControl(bool allowControl);
    bool diagnosticsOptIn() const { return m_diagnosticsOptIn; }
    void setDiagnosticsOptIn(bool diagnosticsOptIn);
    const UpdateDecision& update() const { return m_update; }
    void setUpdate(UpdateDecision update);
    bool showHUD() const { return m_showHUD; }
    void setShowHUD(bool showHUD);
    bool autoTrashUploaded() const { return m_autoTrashUploaded; }
    void setAutoTrashUploaded(bool autoTrashUploaded);

    // --- Plain state: announces nothing
    std::optional<DeviceIdentity> identity;
    TaskHandle<void> manualTask;
    // The cached control of the shared window and the window it was made for.
    std::shared_ptr<DesktopControl> control;
    std::optional<std::uint32_t> controlWindow;
    QString lastErrorCode = QStringLiteral("none");
    std::optional<LocalCapture> current;
    bool disconnecting = false;
    QUuid connectionGeneration = QUuid::createUuid();
    std::optional<QString> token;
    std::optional<QUrl> endpoint;
    TaskHandle<void> loop;
    TaskHandle<void> timer;
    TaskHandle<void> retryTask;
    TaskHandle<void> watchdog;
    TaskHandle<void> reconnectTask;
    TaskHandle<void> refreshTask;
    QList<QMetaObject::Connection> systemObservers;

    // --- Constants
    const CaptureJournal& journal() const { return m_journal; }
    Capture& capture() const { return *m_capture; }
    const StudioServices& services() const { return m_services; }

    // --- Desktop control (StudioState.cpp)
    // The selected source, when the selection names one of the listed sources.
    std::optional<CaptureSource> selectedSource() const;
    // Why sharing cannot start yet; nothing when it can.
    std::optional<QString> shareBlocker() const;
    // Control is allowed in Settings, permitted by the system, and a window is selected.
    bool controlReady() const;
    // The control of the selected window, made on first need. The cached one is reused only
    // for the same window of the same process. Throws KavoError refusals or the creation's error.
    std::shared_ptr<DesktopControl> desktopControl();

    // --- Service requests (StudioHTTP.cpp)
    // POSTs to <endpoint>/local-browser/<path> with the token held now and gives the answer's
    // JSON object. Throws KavoError "Not connected" without an endpoint, a TransportError
    // when no answer came, DecodingError for a 200 answer that is not JSON, KavoHTTPError for
    // any other status (a 426 first marks an update as required).
    QCoro::Task<QJsonObject> post(QString path, QJsonObject body, std::optional<QString> file = {},
                                  std::optional<QByteArray> chunk = {}, std::optional<qint64> offset = {},
                                  Cancellation cancellation = {});
    // The origin in server when it is https, or http on 127.0.0.1 or localhost; throws
    // KavoError otherwise.
    QUrl validatedEndpoint() const;
    // The web console's link to a view ("agents").
    QUrl consoleURL(const QString& view) const;

    // --- Failure reports and support bundle (StudioDiagnostics.cpp)
    static QString errorCode(const std::exception_ptr& error);
    // Remembers the error's code and, when the user opted in and a connection's token and
    // origin are held now, sends the report with that token to that origin, without waiting.
    void diagnose(const QString& event, const std::exception_ptr& error);
    QString supportBundle() const;
    void copySupportBundle();

    // --- The floating bar (StudioBar.cpp)
    FloatingBar& bar();
    void showBar();
    void hideBar();
    void resizeBar();
    // A PNG screenshot of the primary display with the bar on it; quietly nothing when the
    // bar is not on screen or any step fails. The bar is capturable only while it runs.
    QCoro::Task<void> snapshotBar(QString path);

    // --- Sources and selection (StudioSources.cpp)
    static inline const QString lastSourceTitleKey = QStringLiteral("lastSourceTitle");
    // Lists the shareable windows and displays into sources and keeps a valid selection.
    // Never fails: a failed listing becomes the status sentence.
    QCoro::Task<void> refresh();
    // The source to select when none is: the last selected title, else the first display,
    // else the first source.
    std::optional<CaptureSource> defaultSource() const;
    // The short name of the selected source for status sentences.
    QString selectedSourceName() const;
    // Empties the list and the selection and presents the system's picker.
    void chooseSource();
    // Made on first use, with the model's three answers installed.
    SourcePicker& sourcePicker();
    // The sources of a listing: titled windows of at least 320 x 200 points in the listing's
    // order, then every display.
    static QList<CaptureSource> sourcesFrom(const ShareableContent& content);

    // --- Previews and thumbnails (StudioPreviews.cpp)
    static constexpr int previewMaxWidth = 720;
    static constexpr int thumbnailMaxWidth = 240;
    static constexpr int thumbnailMaxHeight = 160;
    // The still of a source that many points wide and high: at most 720 pixels wide, the
    // aspect ratio kept, without the cursor.
    static StreamConfiguration previewConfiguration(int width, int height);
    // One still of the selected source into preview, unless recording.
    QCoro::Task<void> refreshPreview();
    // The frame at half a second of a finished recording into thumbnails, once.
    QCoro::Task<void> thumbnail(LocalCapture capture);

    // --- Recording watchdog (StudioWatchdog.cpp)
    // Replaces the running watchdog with one for this recording, started with this
    // connection generation: every 3 s it ends the recording through disconnect() when the
    // disk is almost full or the source is gone.
    void watch(const CaptureSource& source, QUuid generation);
    // Where the free space of the library's volume is read; the file system's unless a test
    // gives another.
    std::function<std::optional<qint64>(const QString&)> freeSpace = &CaptureGuards::freeBytes;

    // --- Local library actions (StudioLibrary.cpp)
    // Whether play, reveal and move to the Trash are offered for this recording now.
    bool canManageLocal(const LocalCapture& capture) const;
    void playLocal(const LocalCapture& capture);
    // Shows the video in the file manager.
    QCoro::Task<void> revealLocal(LocalCapture capture);
    // Moves the video to the Trash and forgets the recording.
    QCoro::Task<void> deleteLocal(LocalCapture capture);
    // At start-up: uploaded copies older than 30 days go to the Trash, silently.
    QCoro::Task<void> applyRetention();

    // --- Pairing and setup links (StudioPairing.cpp)
    // Takes a service reply with the five identity keys as the current identity: the token
    // first, then the credential store, then identity and paired. Throws the decoding or
    // store error.
    QCoro::Task<void> remember(QJsonObject reply);
    // One connection attempt: resume with the saved credential or pair with the code, then
    // ready, the command loop and the refresh. Its outcome is the state and the status.
    QCoro::Task<void> pair();
    // A kavo-mac://pair link. A link for the origin this computer is already paired with
    // resumes by itself; any other one fills in the server and code and waits for the user's
    // confirmation (confirmSetupLink) before it pairs.
    void applySetupLink(const QUrl& url);
    // The host a setup link asks to pair with, while it waits for the user's answer.
    const std::optional<QString>& pendingSetupLink() const { return m_pendingSetupLink; }
    void confirmSetupLink();
    void declineSetupLink();
    // The quiet attempt: only when paired and idle, with no update demanded.
    QCoro::Task<void> autoShare();

    // --- Teardown, reconnect and system events (StudioTeardown.cpp)
    static inline const QString disconnectedMessage = QStringLiteral("Disconnected. Local videos remain on this computer.");
    // The one teardown of a connection. A call while one runs returns at once and its
    // message is dropped.
    QCoro::Task<void> disconnect(QString message = disconnectedMessage);
    // For callers that must not outlive the teardown (quitting): runs it, or awaits the end
    // of the one already running.
    QCoro::Task<void> disconnectAndWait(QString message = disconnectedMessage);
    // The back-off after a transient failure: 2, 5, 10, 20, 30, 60 s, then every 60 s.
    void scheduleReconnect();
    static QList<std::chrono::seconds> reconnectWaits();
    // Sleep, session resigned, screens asleep, screen locked: ends a connection or recording.
    void systemEventHappened();
    // Back from a suspend: the timers that follow real time are set again.
    void systemResumed();

    // --- Credential refresh and forgetting this computer (StudioRefresh.cpp)
    // The refresh 120 s before the access credential expires, never sooner than 5 s and
    // never later than a day.
    void scheduleRefresh(QUuid generation);
    static std::chrono::milliseconds refreshDelay(double accessExpiresAtMs, const QDateTime& now);
    // The Settings action that disconnects this computer: revoke at the service and remove
    // the credential here.
    QCoro::Task<void> forgetDevice();

    // --- Update check (StudioUpdateCheck.cpp)
    static QUrl manifestURL();
    static QUrl downloadPage();
    // Where the check reads the version manifest: manifestURL(), unless a test points it
    // elsewhere.
    QUrl updateManifest = manifestURL();
    QCoro::Task<void> checkForUpdate(bool force);
    bool updateRequired() const { return m_update.kind == UpdateDecision::Kind::required; }
    void openDownloadPage();

    // --- Start-up (StudioStartup.cpp)
    // The start-up after the constructor: library repair, the launch switches --server and
    // --code, the credential of the current server, the capture callbacks, the system events,
    // then the start-up tasks (retention, update check, bar, sources and sharing, the --pair
    // run) and the activation observer. Every problem becomes the status sentence.
    QCoro::Task<void> start(QStringList arguments, SystemEvents* events = nullptr);
    // Where the --pair run writes its lines; standard error unless a test catches them.
    std::function<void(const QByteArray&)> writeDiagnostic;
    // Where the teardown writes its "kavo: disconnected:" line; standard error by default.
    std::function<void(const QByteArray&)> writeStandardError;

    // --- The agent command loop (StudioPoll.cpp)
    static inline const QString unreachableMessage = QStringLiteral("Kavo is unreachable for a moment. Reconnecting…");
    static inline const QString captureOnlyMessage = QStringLiteral("Desktop preview supports capture only.");
    // What the loop and the window sizing do with desktop controls; the application gives
    // the real one. None: every desktop method fails with "Source unavailable".
    AgentDesktop* agentDesktop = nullptr;
    // One connection's loop: poll, carry out, reply, until a check or a failure ends it.
    QCoro::Task<void> poll(QUuid generation);
    // Throws the cancellation error unless the loop runs on and the connection is this one.
    void checkConnection(const QUuid& generation) const;
    // The meta block of a success reply, as of now.
    QJsonObject replyMeta();

    // --- The agent's capture commands (StudioAgentCommands.cpp), run inside the loop
    QCoro::Task<AgentOutcome> startRecordingCommand(AgentCommand command, QUuid generation);
    QCoro::Task<AgentOutcome> stopRecordingCommand(AgentCommand command, QUuid generation);
    QCoro::Task<AgentOutcome> listSourcesCommand(AgentCommand command, QUuid generation);
    QCoro::Task<AgentOutcome> selectSourceCommand(AgentCommand command, QUuid generation);
    // live: a still of the shared source rather than the saved recording's first frame.
    QCoro::Task<AgentOutcome> screenshotCommand(AgentCommand command, QUuid generation, bool live);
    QCoro::Task<AgentOutcome> disposeCommand(AgentCommand command, QUuid generation);
    // The check right after an agent recording's capture has started: the connection as
    // checkConnection and the capture consent. When it fails the window is put back and the
    // capture stopped (its file kept) before the cancellation error is thrown.
    QCoro::Task<void> checkRecordingStarted(QUuid generation);

    // --- Window size of a recording (StudioWindowSize.cpp)
    // The last preset's outcome, sent as "desktopWindow" in the meta while held.
    std::optional<WindowSizing::Report> windowReport;
    // The undo record of the last resize and the control that made it.
    std::optional<WindowResize> windowUndo;
    std::shared_ptr<DesktopControl> windowUndoControl;
    // Applies the preset to the shared window (operated: the control when the agent may
    // operate it) and gives the source to record. With a generation, a connection that ended
    // while the window was being resized has the window put back and the cancellation error
    // thrown; otherwise it never throws.
    QCoro::Task<CaptureSource> sizeWindow(CaptureSource source, QString preset, std::shared_ptr<DesktopControl> operated,
                                          std::optional<QUuid> generation = std::nullopt);
    // Undoes the last resize, once; records in the report whether it worked.
    QCoro::Task<void> restoreWindow();
    // The window source rebuilt from the shareable content, replaced in sources; the given
    // one when it cannot be.
    QCoro::Task<CaptureSource> resized(CaptureSource source);

    // --- Finalize and the manifest's stage (StudioFinalize.cpp)
    // Stops and validates the capture, puts the window back and marks the manifest saved;
    // gives the video's path. On failure the manifest is left interrupted and it throws.
    QCoro::Task<QString> finalize();
    // Rewrites the current manifest with the stage and the live capture's duration, size and
    // overlay timeline, then reloads the library. Nothing without a current manifest.
    void stage(LocalCapture::Stage stage);

    // --- Chunked upload (StudioUpload.cpp), its retry and cancel (StudioUploadRetry.cpp)
    static constexpr qint64 uploadChunkSize = 4 * 1'048'576;
    static inline const QString uploadCanceledMessage =
        QStringLiteral("Upload canceled. Local video saved; accepted cloud bytes may remain until retention expires.");
    // One request of the upload: post() with the chunk and offset, sent up to three times
    // while the transport fails (not when cancelled), 1 s then 2 s apart on the model's clock.
    // Service answers are never retried. Throws the last error, or CancelledError.
    QCoro::Task<QJsonObject> transferPost(QString path, QJsonObject body, std::optional<QByteArray> chunk = {},
                                          std::optional<qint64> offset = {}, Cancellation cancellation = {});
    // Uploads the file as this recording: begin, the chunks from where the service says, and
    // complete. Only the status line changes. Stops when the running upload flow (command
    // loop, manual recording or retry) is cancelled; throws every failure.
    QCoro::Task<void> upload(QString file, LocalCapture capture);
    // Whether the library offers to upload this saved recording again now.
    bool canRetry(const LocalCapture& capture) const;
    // Starts the retry task (retryTask) and returns; nothing when canRetry() says no.
    void retryUpload(const LocalCapture& capture);
    // Ends any running upload through the teardown; nothing when none runs.
    QCoro::Task<void> cancelUpload();

private:
    QCoro::Task<void> retryWork(LocalCapture capture, Cancellation cancellation);

public:

Q_SIGNALS:
    // Before any published property is written.
    void objectWillChange();
    void serverChanged();
    void codeChanged();
    void sourcesChanged();
    void selectionChanged();
    void previewChanged();
    void thumbnailsChanged();
    void consentChanged();
    void connectedChanged();
    void pairedChanged();
    void busyChanged();
    void recordingChanged();
    void recordingSourceChanged();
    void uploadingChanged();
    void manualChanged();
    void statusChanged();
    void savedChanged();
    void recentChanged();
    void allowControlChanged();
    void diagnosticsOptInChanged();
    void updateChanged();
    void showHUDChanged();
    void autoTrashUploadedChanged();
    void previewFailedChanged();
    void failedThumbnailsChanged();
    // A setup link for a new origin waits for the user's answer; host names it.
    void setupLinkNeedsConfirmation(const QString& host);

private:
    template <typename T, typename Observer>
    void publish(T& field, T value, void (Studio::*changed)(), Observer observer);
    template <typename T>
    void publish(T& field, T value, void (Studio::*changed)());

    // Reads the answer of a service request (StudioHTTP.cpp).
    QJsonObject read(const KavoNetwork::Answer& answer);

    // After every assignment of selection (StudioSources.cpp).
    void selectionDidChange(const QString& previous);
    // The tasks below hold the model weakly: it may be gone when they resume.
    static QCoro::Task<void> previewTask(QPointer<Studio> studio);
    static QCoro::Task<void> thumbnailTask(QPointer<Studio> studio, LocalCapture capture);
    static QCoro::Task<void> watchLoop(QPointer<Studio> studio, QUuid generation, QList<std::uint32_t> windowIDs,
                                       QList<std::uint32_t> displayIDs, Cancellation cancellation);
    // Moves a video to the Trash when it is there; false when it is missing.
    QCoro::Task<bool> recycleVideo(QString file);
    // The command loop's steps (StudioPoll.cpp). Each gives whether the loop goes on.
    QCoro::Task<bool> carryOut(AgentCommand command, QUuid generation);
    QCoro::Task<AgentOutcome> dispatch(const AgentCommand& command, QUuid generation);
    QCoro::Task<QJsonValue> currentUrl();
    QCoro::Task<QJsonValue> relay(const AgentCommand& command);
    QCoro::Task<bool> commandFailed(AgentCommand command, std::exception_ptr error, QUuid generation);
    QCoro::Task<void> endConnection(std::exception_ptr error, QUuid generation);
    // An error reply; its own failure changes nothing.
    QCoro::Task<void> postError(QString commandId, QString code);
    void writeLine(const QByteArray& line);

    // Runs the setup link's connection: sources, default source, pair, the bar.
    QCoro::Task<void> connectFromLink();
    static QJsonObject refreshBody(const QString& refreshToken);
    QCoro::Task<void> loadLinkIdentity();
    QCoro::Task<void> reconnectLoop(std::weak_ptr<const bool> alive, Cancellation cancellation);
    QCoro::Task<void> refreshLoop(std::weak_ptr<const bool> alive, QUuid generation,
                                  std::chrono::milliseconds delay, Cancellation cancellation);
    QCoro::Task<void> refreshCredential(QUuid generation);
    QCoro::Task<void> tellServiceDisconnect(KavoNetwork::Request request);
    QCoro::Task<void> runPairDiagnostic();
    QCoro::Task<void> activated();
    void keepSleepDelayed();
    // A task started for later that must not start once the model is gone.
    template <auto member, typename... Args>
    static QCoro::Task<void> whileAlive(std::weak_ptr<const bool> alive, Studio* studio, Args... args)
    {
        if (alive.expired())
            co_return;
        co_await (studio->*member)(std::move(args)...);
    }
    std::weak_ptr<const bool> lifetime() const { return m_alive; }
    bool stillCurrent(const QUuid& generation) const { return m_connected && connectionGeneration == generation; }

    StudioServices m_services;
    // Gone with the model: tasks that hold the model weakly check it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    SystemEvents* m_systemEvents = nullptr;
    std::optional<QString> m_pendingSetupLink;
    // What a setup link for another origin replaced, until the user answers it.
    struct LinkReturn {
        QString server;
        std::optional<DeviceIdentity> identity;
    };
    std::optional<LinkReturn> m_linkReturn;
    // The end of the running teardown, for callers that await it.
    std::optional<SharedResult<void>> m_teardownEnd;
    // The device/refresh under way: the teardown lets it finish.
    TaskHandle<void> m_refreshRequest;

    QString m_server = defaultServer;
    QString m_code;
    QList<CaptureSource> m_sources;
    QString m_selection;
    QImage m_preview;
    QHash<QUuid, QImage> m_thumbnails;
    bool m_previewFailed = false;
    QSet<QUuid> m_failedThumbnails;
    bool m_consent = false;
    bool m_connected = false;
    bool m_paired = false;
    bool m_busy = false;
    bool m_recording = false;
    QString m_recordingSource;
    bool m_uploading = false;
    bool m_manual = false;
    QString m_status = initialStatus;
    std::optional<QString> m_saved;
    QList<LocalCapture> m_recent;
    bool m_allowControl = false;
    bool m_diagnosticsOptIn = false;
    UpdateDecision m_update;
    bool m_showHUD = true;
    std::unique_ptr<FloatingBar> m_bar;
    std::unique_ptr<SourcePicker> m_sourcePicker;
    bool m_autoTrashUploaded = true;
    const CaptureJournal m_journal;
    const std::unique_ptr<Capture> m_capture;
};

} // namespace kavo
