#pragma once

#include "Kavo/ui/main/WindowRouter.h"

#include <QAction>
#include <QObject>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace kavo {

class Studio;

// The application's scenes, opened by identifier through the window router: "main", "demo"
// and Settings, none shown at launch; and the "Recording" command, "Stop recording" with its
// Ctrl+Shift+. shortcut, which every scene window carries (the main window in its "Recording"
// menu too) so that it works from whichever is in front. A scene nothing was registered for
// is not part of this build: opening it does nothing.
class KavoApp : public QObject {
    Q_OBJECT
public:
    static inline const QString mainID = WindowRouter::mainId;
    static inline const QString demoID = WindowRouter::demoId;
    static inline const QString settingsID = WindowRouter::settingsId;
    static inline const QString demoTitle = QStringLiteral("Kavo Capture Demo");
    static inline const QString settingsTitle = QStringLiteral("Kavo Settings");

    explicit KavoApp(Studio& studio, QObject* parent = nullptr);
    ~KavoApp() override;

    WindowRouter& router() { return m_router; }

    // Shows the window in front and gives it the focus; false when the scene is not built in.
    bool openWindow(const QString& id);
    bool openSettings();
    // The scene's window while it is open.
    QWidget* window(const QString& id) const;
    // Whether the window is one of the open scenes': only these bring the application to the
    // front, never the bar, its pop-overs or a menu.
    bool isScene(const QWindow& window) const;

    // Enabled while connected or recording; runs the model's one Stop.
    QAction& stopCommand() { return m_stop; }

    // The one light look of the look kit, whatever the desktop's theme.
    static void forceLightLook();

private:
    void carryCommand(const QString& id, QWidget& window);
    void syncStop();

    Studio& m_studio;
    WindowRouter m_router;
    QAction m_stop;
};

} // namespace kavo
