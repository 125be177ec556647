#include "Kavo/app/TrayIcon.h"

#include "Kavo/app/KavoIcon.h"

#include <QCursor>

namespace kavo {

TrayIcon::TrayIcon(Studio& studio, RecorderMenu::Actions actions, QObject* parent)
    : QObject(parent), m_menu(studio, std::move(actions))
{
    m_icon.setIcon(KavoIcon::load());
    m_icon.setToolTip(QStringLiteral("Kavo"));
    m_icon.setContextMenu(&m_menu.menu());
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A click soon after the last one arrives as a double click; it opens the menu all the same.
        if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && !m_menu.menu().isVisible())
            m_menu.menu().popup(QCursor::pos());
    });
    m_icon.show();
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace kavo
