#include "Kavo/app/KavoApp.h"

#include "Kavo/model/Studio.h"
#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/ui/main/Theme.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>

namespace kavo {

namespace {

const char* const carriesCommand = "kavoCarriesStopCommand";

} // namespace

KavoApp::KavoApp(Studio& studio, QObject* parent)
    : QObject(parent), m_studio(studio), m_stop(QStringLiteral("Stop recording"))
{
    m_stop.setObjectName(QStringLiteral("stopRecording"));
    m_stop.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period));
    m_stop.setShortcutContext(Qt::WindowShortcut);
    connect(&m_stop, &QAction::triggered, this, [this] {
        if (m_stop.isEnabled())
            spawn(&Studio::stop, &m_studio, std::optional<QString>());
    });
    connect(&m_studio, &Studio::connectedChanged, this, &KavoApp::syncStop);
    connect(&m_studio, &Studio::recordingChanged, this, &KavoApp::syncStop);
    connect(&m_router, &WindowRouter::opened, this, [this](const QString& id, QWidget* window) {
        if (window)
            carryCommand(id, *window);
    });
    syncStop();
}

KavoApp::~KavoApp()
{
    for (const QString& id : {mainID, demoID, settingsID})
        delete m_router.window(id);
}

void KavoApp::syncStop()
{
    m_stop.setEnabled(m_studio.connected() || m_studio.recording());
}

void KavoApp::forceLightLook()
{
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        Theme::apply(*application);
}

QWidget* KavoApp::window(const QString& id) const
{
    return m_router.window(id);
}

bool KavoApp::isScene(const QWindow& window) const
{
    for (const QString& id : {mainID, demoID, settingsID})
        if (const QWidget* scene = m_router.window(id); scene && scene->windowHandle() == &window)
            return true;
    return false;
}

void KavoApp::carryCommand(const QString& id, QWidget& window)
{
    if (window.property(carriesCommand).toBool())
        return;
    window.setProperty(carriesCommand, true);
    window.addAction(&m_stop);
    if (id == demoID && window.windowTitle().isEmpty())
        window.setWindowTitle(demoTitle);
    if (id == settingsID && window.windowTitle().isEmpty())
        window.setWindowTitle(settingsTitle);
    if (id != mainID)
        return;
    QMenuBar* bar = nullptr;
    if (auto* main = qobject_cast<QMainWindow*>(&window)) {
        bar = main->menuBar();
    } else {
        bar = new QMenuBar(&window);
        if (window.layout())
            window.layout()->setMenuBar(bar);
    }
    QMenu* recording = bar->addMenu(QStringLiteral("Recording"));
    recording->setObjectName(QStringLiteral("recordingMenu"));
    recording->addAction(&m_stop);
}

bool KavoApp::openWindow(const QString& id)
{
    if (!m_router.knows(id)) {
        qCWarning(kavoLog(), "window %s is not part of this build", qUtf8Printable(id));
        return false;
    }
    return m_router.open(id) != nullptr;
}

bool KavoApp::openSettings()
{
    return openWindow(settingsID);
}

} // namespace kavo
