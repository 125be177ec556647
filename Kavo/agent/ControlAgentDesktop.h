#pragma once

#include "Kavo/agent/AgentDesktop.h"

#include <map>

namespace kavo {

class WindowControl;

// The agent's desktop on real DesktopControl objects. The control takes its lock for the
// whole of an action, which lasts seconds; a reply's telemetry must not wait that long on the
// GUI thread, so the controls with an action under way are counted here and read as empty.
class ControlAgentDesktop final : public AgentDesktop {
public:
    explicit ControlAgentDesktop(WindowControl& windowControl) : m_windowControl(windowControl) {}

    QCoro::Task<QJsonValue> run(std::shared_ptr<DesktopControl> control, QString method, QJsonArray args) override;
    QJsonValue currentUrl(DesktopControl& control) override;
    DesktopTelemetry telemetry(DesktopControl& control) override;
    QList<WindowResize::ScreenFrame> screenFrames() override;
    QCoro::Task<WindowResize::Outcome> resize(std::shared_ptr<DesktopControl> control, QString preset,
                                              QList<WindowResize::ScreenFrame> screens) override;
    QCoro::Task<bool> restore(std::shared_ptr<DesktopControl> control, WindowResize undo) override;

private:
    WindowControl& m_windowControl;
    std::map<const DesktopControl*, int> m_acting;
};

} // namespace kavo
