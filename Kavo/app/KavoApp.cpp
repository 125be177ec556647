#include "Kavo/app/KavoApp.h"

#include "Kavo/model/Studio.h"
#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/platform/task/Spawn.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>

namespace kavo {

KavoApp::KavoApp(Studio& studio, Scenes scenes, QObject* parent)
    : QObject(parent), m_studio(studio), m_scenes(std::move(scenes)), m_stop(QStringLiteral("Stop recording"))
{
    m_stop.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period));
    m_stop.setShortcutContext(Qt::WindowShortcut);
    connect(&m_stop, &QAction::triggered, this, [this] {
        if (m_stop.isEnabled())
            spawn(&Studio::stop, &m_studio, std::optional<QString>());
    });
    connect(&m_studio, &Studio::connectedChanged, this, &KavoApp::syncStop);
    connect(&m_studio, &Studio::recordingChanged, this, &KavoApp::syncStop);
    syncStop();
}

KavoApp::~KavoApp()
{
    for (QWidget* window : {m_main.data(), m_settings.data(), m_demo.data()})
        delete window;
}

void KavoApp::syncStop()
{
    m_stop.setEnabled(m_studio.connected() || m_studio.recording());
}

void KavoApp::forceLightLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
}

QWidget* KavoApp::window(const QString& id) const
{
    if (id == mainID)
        return m_main;
    if (id == demoID)
        return m_demo;
    if (id == settingsID)
        return m_settings;
    return nullptr;
}

void KavoApp::carryCommand(QWidget& window, bool withMenu)
{
    window.addAction(&m_stop);
    if (!withMenu)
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
    recording->addAction(&m_stop);
}

QWidget* KavoApp::build(const QString& id)
{
    const Factory& factory = id == mainID ? m_scenes.main : id == demoID ? m_scenes.demo : m_scenes.settings;
    if (!factory) {
        qCWarning(kavoLog(), "window %s is not part of this build", qUtf8Printable(id));
        return nullptr;
    }
    QWidget* window = factory(m_studio);
    if (!window)
        return nullptr;
    window->setObjectName(id);
    if (id == mainID) {
        window->setWindowTitle(QStringLiteral("Kavo"));
        // Built anew on the next open, so its view state starts fresh.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(980, 680);
        carryCommand(*window, true);
        m_main = window;
    } else if (id == demoID) {
        window->setWindowTitle(QStringLiteral("Kavo Capture Demo"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setFixedSize(window->sizeHint());
        carryCommand(*window, false);
        m_demo = window;
    } else {
        carryCommand(*window, false);
        m_settings = window;
    }
    return window;
}

bool KavoApp::openWindow(const QString& id)
{
    if (id != mainID && id != demoID && id != settingsID)
        return false;
    QWidget* window = this->window(id);
    if (!window)
        window = build(id);
    if (!window)
        return false;
    window->show();
    window->raise();
    window->activateWindow();
    Q_EMIT windowOpened(id);
    return true;
}

bool KavoApp::openSettings()
{
    return openWindow(settingsID);
}

} // namespace kavo
