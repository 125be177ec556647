#pragma once

#include "Kavo/app/RecorderMenu.h"

#include <QSystemTrayIcon>

namespace kavo {

// The tray icon with its menu; a left click opens the menu too.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(Studio& studio, RecorderMenu::Actions actions, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a tray to dock in now.
    static bool available();

    RecorderMenu& menu() { return m_menu; }
    QSystemTrayIcon& icon() { return m_icon; }

private:
    RecorderMenu m_menu;
    QSystemTrayIcon m_icon;
};

} // namespace kavo
