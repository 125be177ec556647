#pragma once

#include "Kavo/agent/AgentDesktop.h"
#include "Kavo/platform/task/SharedResult.h"

#include <QList>
#include <QMap>

#include <exception>
#include <optional>

namespace kavo::test {

// The agent's desktop as a test scripts it: each method's value or error, the telemetry and
// the resize outcome; an action or a resize can be held open until the test releases it.
// Controls are the opaque handles of FakeDesktopControls and never looked into.
class FakeAgentDesktop final : public AgentDesktop {
public:
    QCoro::Task<QJsonValue> run(std::shared_ptr<DesktopControl> control, QString method, QJsonArray args) override;
    QJsonValue currentUrl(DesktopControl& control) override;
    DesktopTelemetry telemetry(DesktopControl& control) override;
    QList<WindowResize::ScreenFrame> screenFrames() override { return screens; }
    QCoro::Task<WindowResize::Outcome> resize(std::shared_ptr<DesktopControl> control, QString preset,
                                              QList<WindowResize::ScreenFrame> screens) override;
    QCoro::Task<bool> restore(std::shared_ptr<DesktopControl> control, WindowResize undo) override;

    // Holds the next actions and resizes open until release().
    void hold();
    void release();

    struct Call {
        QString method;
        QJsonArray args;
    };
    QList<Call> calls;
    QMap<QString, QJsonValue> values;           // by method; null when absent
    QMap<QString, std::exception_ptr> failures; // by method
    QString url = QStringLiteral("https://kavo.example/desktop/org.example.app");
    std::exception_ptr urlError;
    DesktopTelemetry lists;
    int telemetryReads = 0;
    QList<WindowResize::ScreenFrame> screens;
    WindowResize::Outcome outcome;
    QStringList presets;
    QList<WindowResize> restores;
    bool restoreResult = true;

private:
    QCoro::Task<void> passGate();
    std::optional<SharedResult<void>> m_gate;
};

} // namespace kavo::test
