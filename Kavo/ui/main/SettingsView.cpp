#include "Kavo/ui/main/SettingsView.h"

#include "Kavo/model/DesktopControls.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/ui/main/LensMark.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/SettingsGroup.h"
#include "Kavo/ui/main/SettingsRow.h"
#include "Kavo/ui/main/Switch.h"
#include "Kavo/ui/main/Theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace kavo {

namespace {

PillButton* smallButton(const QString& title, const char* name)
{
    auto* made = new PillButton(PillKind::glass, title);
    made->setObjectName(QString::fromLatin1(name));
    made->setCursor(Qt::PointingHandCursor);
    return made;
}

Switch* switchFor(const QString& title)
{
    // Named after its row: a switch without a name says nothing to a screen reader or an agent.
    auto* made = new Switch(title);
    made->setObjectName(title);
    return made;
}

// Starts a model operation for later and lets it run on its own.
template <auto operation, typename... Args>
void start(Studio& studio, Args... args)
{
    spawn([model = QPointer<Studio>(&studio), args...]() -> QCoro::Task<void> {
        if (model)
            co_await (model.data()->*operation)(args...);
    });
}

} // namespace

SettingsView::SettingsView(Studio& studio, std::function<void(const QString&)> openWindow, QWidget* parent)
    : StudioGround(parent)
    , m_studio(studio)
    , m_openWindow(std::move(openWindow))
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(tr("Kavo Settings"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new LensMark(20, this));
    auto* heading = new QLabel(tr("Settings"), this);
    QFont headingFont = Theme::sans(20);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    heading->setFont(headingFont);
    QPalette headingPalette = heading->palette();
    headingPalette.setColor(QPalette::WindowText, Theme::ink());
    heading->setPalette(headingPalette);
    header->addWidget(heading);
    header->addStretch(1);
    layout->addLayout(header);

    m_disconnect = smallButton(tr("Disconnect this computer"), "disconnect");
    m_disconnect->setAccessibilityLabel(tr("Disconnect computer"));
    m_account = new SettingsRow(QString(), QString(), m_disconnect);
    auto* account = new SettingsGroup(QStringLiteral("Account"), this);
    account->addRow(m_account);
    layout->addWidget(account);

    const QString diagnosticsTitle = tr("Send failure reports");
    const QString autoTrashTitle = tr("Trash uploaded copies after 30 days");
    m_diagnostics = switchFor(diagnosticsTitle);
    m_autoTrash = switchFor(autoTrashTitle);
    auto* privacy = new SettingsGroup(QStringLiteral("Privacy"), this);
    privacy->addRow(new SettingsRow(
        diagnosticsTitle, tr("Event name, error code and app version. Never video, titles, codes or credentials."),
        m_diagnostics));
    privacy->addRow(new SettingsRow(
        autoTrashTitle, tr("Only copies already in your library. Saved or interrupted recordings stay."), m_autoTrash));
    layout->addWidget(privacy);

    const QString barTitle = tr("Floating bar");
    const QString controlTitle = tr("Let your agent operate the shared window");
    m_bar = switchFor(barTitle);
    m_allowControl = switchFor(controlTitle);
    m_control = new SettingsRow(controlTitle, QString(), m_allowControl);
    auto* recording = new SettingsGroup(QStringLiteral("Recording"), this);
    recording->addRow(new SettingsRow(
        barTitle, tr("The compact bar with connection, source, Share and Record. Never part of the capture."), m_bar));
    recording->addRow(m_control);
    layout->addWidget(recording);

    auto* checkUpdates = smallButton(tr("Check for updates"), "checkForUpdates");
    auto* copy = smallButton(tr("Copy"), "copySupportBundle");
    auto* open = smallButton(tr("Open"), "openDemo");
    auto* app = new SettingsGroup(QStringLiteral("App"), this);
    app->addRow(new SettingsRow(tr("Kavo %1").arg(Studio::appVersion()),
                                tr("Checks once a day and after each recording."), checkUpdates));
    app->addRow(new SettingsRow(tr("Support bundle"),
                                tr("Versions, capture IDs, stages and timings, copied to the clipboard."), copy));
    app->addRow(new SettingsRow(tr("Demo window"), tr("A synthetic window to try a recording."), open));
    layout->addWidget(app);

    // Each switch writes only from the user's click: sync() moves them without a write, since
    // writing allowControl prompts and drops the cached desktop control.
    connect(m_diagnostics, &QAbstractButton::toggled, this, [this](bool on) { m_studio.setDiagnosticsOptIn(on); });
    connect(m_autoTrash, &QAbstractButton::toggled, this, [this](bool on) { m_studio.setAutoTrashUploaded(on); });
    connect(m_bar, &QAbstractButton::toggled, this, [this](bool on) { m_studio.setShowHUD(on); });
    connect(m_allowControl, &QAbstractButton::toggled, this, [this](bool on) { m_studio.setAllowControl(on); });
    connect(m_disconnect, &QAbstractButton::clicked, this, [this] { start<&Studio::forgetDevice>(m_studio); });
    connect(checkUpdates, &QAbstractButton::clicked, this, [this] { start<&Studio::checkForUpdate>(m_studio, true); });
    connect(copy, &QAbstractButton::clicked, this, [this] { m_studio.copySupportBundle(); });
    connect(open, &QAbstractButton::clicked, this, [this] {
        if (m_openWindow)
            m_openWindow(QStringLiteral("demo"));
    });
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    for (auto changed : {&Studio::pairedChanged, &Studio::serverChanged, &Studio::busyChanged,
                         &Studio::diagnosticsOptInChanged, &Studio::autoTrashUploadedChanged, &Studio::showHUDChanged,
                         &Studio::allowControlChanged})
        connect(&m_studio, changed, this, &SettingsView::sync);
    setFixedWidth(fixedWidth);
    sync();
}

QString SettingsView::accountTitle(bool paired, const QString& server)
{
    if (!paired)
        return tr("Not paired");
    const QString host = QUrl(server).host();
    return tr("Paired with %1").arg(host.isEmpty() ? server : host);
}

QString SettingsView::accountDetail(bool paired)
{
    return paired ? tr("Your agent can record the shared source. Disconnecting requires a new setup link to record "
                       "again.")
                  : tr("Open a setup link from your agent or from Connections in the Kavo console.");
}

QString SettingsView::controlDetail(bool trusted, bool allowControl)
{
    if (!trusted && allowControl)
        return tr("Allow Kavo in the desktop's accessibility settings (assistive technologies on), then share again.");
    return tr("During its recordings, your agent clicks and types in the shared window through Kavo, in the "
              "background, without your mouse or keyboard. Terminals, password managers and the system settings "
              "are never operated.");
}

QAbstractButton* SettingsView::switchNamed(const QString& title) const
{
    for (QAbstractButton* each : {m_diagnostics, m_autoTrash, m_bar, m_allowControl})
        if (each->accessibleName() == title)
            return each;
    return nullptr;
}

void SettingsView::sync()
{
    const bool paired = m_studio.paired();
    m_account->setTitle(accountTitle(paired, m_studio.server()));
    m_account->setDetail(accountDetail(paired));
    m_disconnect->setVisible(paired);
    m_disconnect->setEnabled(!m_studio.busy());
    {
        const QSignalBlocker blockDiagnostics(m_diagnostics);
        const QSignalBlocker blockAutoTrash(m_autoTrash);
        const QSignalBlocker blockBar(m_bar);
        const QSignalBlocker blockControl(m_allowControl);
        m_diagnostics->setChecked(m_studio.diagnosticsOptIn());
        m_autoTrash->setChecked(m_studio.autoTrashUploaded());
        m_bar->setChecked(m_studio.showHUD());
        m_allowControl->setChecked(m_studio.allowControl());
    }
    // Trust is not announced: it is read again at every change and whenever the window is activated.
    m_control->setDetail(controlDetail(m_studio.services().desktopControls.available(), m_studio.allowControl()));
    // A longer detail wraps onto more lines: the window grows rather than clipping a line.
    // The nested layouts and their items cache heights until their posted requests run.
    for (QWidget* child : findChildren<QWidget*>())
        child->updateGeometry();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = this->layout()) {
        layout->invalidate();
        setFixedHeight(layout->totalHeightForWidth(fixedWidth));
    }
}

void SettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        sync();
}

} // namespace kavo
