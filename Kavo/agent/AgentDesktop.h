#pragma once

#include "Kavo/control/DesktopTelemetry.h"
#include "Kavo/control/WindowResize.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>

namespace kavo {

class DesktopControl;

// What the command loop and the window-size command do with the model's desktop control.
// The model keeps controls as opaque handles; this is the one place that operates them, so
// that tests can stand in for a real window. Every call is made on the GUI thread.
class AgentDesktop {
public:
    virtual ~AgentDesktop() = default;

    // One of the eight desktop methods on the control's worker; resumes on the GUI thread once
    // the action has ended, whatever happened to the caller meanwhile.
    virtual QCoro::Task<QJsonValue> run(std::shared_ptr<DesktopControl> control, QString method, QJsonArray args) = 0;
    // "currentUrl", right here: it neither raises the window nor waits; throws when it would.
    virtual QJsonValue currentUrl(DesktopControl& control) = 0;
    // The four lists for a reply, without waiting: empty while an action holds the control.
    virtual DesktopTelemetry telemetry(DesktopControl& control) = 0;
    // The displays, the primary first.
    virtual QList<WindowResize::ScreenFrame> screenFrames() = 0;
    // The resize to a preset and its undo, off the GUI thread.
    virtual QCoro::Task<WindowResize::Outcome> resize(std::shared_ptr<DesktopControl> control, QString preset,
                                                      QList<WindowResize::ScreenFrame> screens) = 0;
    virtual QCoro::Task<bool> restore(std::shared_ptr<DesktopControl> control, WindowResize undo) = 0;
};

} // namespace kavo
