#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace kavo {

class Studio;

// The application's scenes, opened by identifier: "main" (the main window, built anew on
// every open after a close), "demo" (the demo window, fixed size) and Settings (one window,
// raised on every open); and the "Recording" command with its Stop recording shortcut, which
// every scene window carries. None is shown at launch.
class KavoApp : public QObject {
    Q_OBJECT
public:
    static inline const QString mainID = QStringLiteral("main");
    static inline const QString demoID = QStringLiteral("demo");
    static inline const QString settingsID = QStringLiteral("settings");

    // Makes a scene's top-level window for the model. A scene without a factory is not part
    // of this build: opening it does nothing.
    using Factory = std::function<QWidget*(Studio&)>;
    struct Scenes {
        Factory main;
        Factory settings;
        Factory demo;
    };

    KavoApp(Studio& studio, Scenes scenes, QObject* parent = nullptr);
    ~KavoApp() override;

    // Shows the window in front and gives it the focus; false when the scene is not built in.
    bool openWindow(const QString& id);
    bool openSettings();
    // The scene's window while it exists.
    QWidget* window(const QString& id) const;

    // "Stop recording": enabled while connected or recording; runs the model's one Stop.
    QAction& stopCommand() { return m_stop; }

    // The one light look, whatever the desktop's theme.
    static void forceLightLook();

Q_SIGNALS:
    void windowOpened(const QString& id);

private:
    QWidget* build(const QString& id);
    void carryCommand(QWidget& window, bool withMenu);
    void syncStop();

    Studio& m_studio;
    Scenes m_scenes;
    QAction m_stop;
    QPointer<QWidget> m_main;
    QPointer<QWidget> m_settings;
    QPointer<QWidget> m_demo;
};

} // namespace kavo
