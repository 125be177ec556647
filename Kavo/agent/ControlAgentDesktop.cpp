#include "Kavo/agent/ControlAgentDesktop.h"

#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/control/DesktopControl.h"

namespace kavo {

QCoro::Task<QJsonValue> ControlAgentDesktop::run(std::shared_ptr<DesktopControl> control, QString method,
                                                 QJsonArray args)
{
    const DesktopControl* key = control.get();
    ++m_acting[key];
    std::exception_ptr failure;
    QJsonValue value;
    try {
        value = co_await control->run(std::move(method), std::move(args));
    } catch (...) {
        failure = std::current_exception();
    }
    if (--m_acting[key] == 0)
        m_acting.erase(key);
    if (failure)
        std::rethrow_exception(failure);
    co_return value;
}

QJsonValue ControlAgentDesktop::currentUrl(DesktopControl& control)
{
    // An action of an ended connection's loop may still hold the lock: the caller falls back
    // to the web origin rather than wait for it.
    if (m_acting.count(&control))
        throw KavoError(QStringLiteral("Source unavailable"));
    return control.handle(QStringLiteral("currentUrl"));
}

DesktopTelemetry ControlAgentDesktop::telemetry(DesktopControl& control)
{
    if (m_acting.count(&control))
        return {};
    return control.telemetry();
}

QList<WindowResize::ScreenFrame> ControlAgentDesktop::screenFrames()
{
    return WindowResize::screenFrames(m_windowControl);
}

QCoro::Task<WindowResize::Outcome> ControlAgentDesktop::resize(std::shared_ptr<DesktopControl> control, QString preset,
                                                               QList<WindowResize::ScreenFrame> screens)
{
    co_return co_await control->resize(std::move(preset), std::move(screens));
}

QCoro::Task<bool> ControlAgentDesktop::restore(std::shared_ptr<DesktopControl> control, WindowResize undo)
{
    co_return co_await control->restore(std::move(undo));
}

} // namespace kavo
