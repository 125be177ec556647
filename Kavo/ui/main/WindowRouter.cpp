#include "Kavo/ui/main/WindowRouter.h"

namespace kavo {

WindowRouter::WindowRouter(QObject* parent)
    : QObject(parent)
{
}

WindowRouter::~WindowRouter()
{
    for (const QPointer<QWidget>& window : std::as_const(m_windows))
        delete window.data();
}

void WindowRouter::registerWindow(const QString& id, Factory factory)
{
    m_factories.insert(id, std::move(factory));
}

QWidget* WindowRouter::window(const QString& id) const
{
    return m_windows.value(id).data();
}

QWidget* WindowRouter::open(const QString& id)
{
    QWidget* shown = window(id);
    if (shown && !shown->isVisible()) {
        // Closed and waiting for its deletion: the next one is a new window.
        m_windows.remove(id);
        shown->disconnect(this);
        shown->deleteLater();
        Q_EMIT closed(id);
        shown = nullptr;
    }
    if (!shown) {
        const auto factory = m_factories.constFind(id);
        if (factory == m_factories.constEnd() || !*factory)
            return nullptr;
        shown = (*factory)();
        if (!shown)
            return nullptr;
        shown->setAttribute(Qt::WA_DeleteOnClose);
        m_windows.insert(id, shown);
        connect(shown, &QObject::destroyed, this, [this, id] {
            m_windows.remove(id);
            Q_EMIT closed(id);
        });
    }
    if (shown->isMinimized())
        shown->showNormal();
    else
        shown->show();
    shown->raise();
    shown->activateWindow();
    Q_EMIT opened(id, shown);
    return shown;
}

void WindowRouter::close(const QString& id)
{
    if (QWidget* shown = window(id))
        shown->close();
}

} // namespace kavo
