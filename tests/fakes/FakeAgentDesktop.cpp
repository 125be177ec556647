#include "FakeAgentDesktop.h"

namespace kavo::test {

void FakeAgentDesktop::hold()
{
    m_gate.emplace();
}

void FakeAgentDesktop::release()
{
    if (m_gate) {
        auto gate = std::move(*m_gate);
        m_gate.reset();
        gate.setValue();
    }
}

QCoro::Task<void> FakeAgentDesktop::passGate()
{
    if (m_gate) {
        const SharedResult<void> gate = *m_gate;
        co_await gate.wait();
    }
}

QCoro::Task<QJsonValue> FakeAgentDesktop::run(std::shared_ptr<DesktopControl>, QString method, QJsonArray args)
{
    calls.append({method, args});
    co_await passGate();
    if (failures.contains(method))
        std::rethrow_exception(failures.value(method));
    co_return values.value(method, QJsonValue::Null);
}

QJsonValue FakeAgentDesktop::currentUrl(DesktopControl&)
{
    if (urlError)
        std::rethrow_exception(urlError);
    return url;
}

DesktopTelemetry FakeAgentDesktop::telemetry(DesktopControl&)
{
    ++telemetryReads;
    return lists;
}

QCoro::Task<WindowResize::Outcome> FakeAgentDesktop::resize(std::shared_ptr<DesktopControl>, QString preset,
                                                            QList<WindowResize::ScreenFrame>)
{
    presets.append(preset);
    co_await passGate();
    co_return outcome;
}

QCoro::Task<bool> FakeAgentDesktop::restore(std::shared_ptr<DesktopControl>, WindowResize undo)
{
    restores.append(undo);
    co_return restoreResult;
}

} // namespace kavo::test
