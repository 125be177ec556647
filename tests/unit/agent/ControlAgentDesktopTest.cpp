#include "unit/control/DesktopControlFixture.h"

#include "Kavo/agent/ControlAgentDesktop.h"
#include "Kavo/platform/shared/KavoError.h"

#include "unit/capture/CaptureFixture.h"

#include <future>

namespace kavo::test {

using ControlAgentDesktopTest = DesktopControlTest;

// While an action holds the control's lock on its worker, a reply's telemetry and the address
// of the window are read on the GUI thread without waiting for it.
TEST_F(ControlAgentDesktopTest, TelemetryForAReplyNeverWaitsForARunningAction)
{
    std::promise<void> released;
    std::shared_future<void> gate = released.get_future().share();
    std::atomic<bool> pressing {false};
    ax.onAction(save, QStringLiteral("AXPress"), [&](FakeAccessibility&, const AXElement&) {
        pressing = true;
        gate.wait();
        return AXError::success;
    });
    const QJsonArray click {QStringLiteral("left_click"),
                            QJsonObject {{"type", "ref"}, {"ref", ref(QStringLiteral("button \"Save\""))}}};
    std::shared_ptr<DesktopControl> shared(&control(), [](DesktopControl*) {});
    ControlAgentDesktop desktop(wm);

    auto running = launch(desktop.run(shared, QStringLiteral("pointer"), click));
    ASSERT_TRUE(spinUntil([&] { return pressing.load(); }));
    const DesktopTelemetry during = desktop.telemetry(*shared);
    EXPECT_TRUE(during.pointer.isEmpty());
    EXPECT_TRUE(during.timeline.isEmpty());
    EXPECT_THROW(desktop.currentUrl(*shared), KavoError); // the loop answers the web origin instead
    EXPECT_FALSE(running.done());

    released.set_value();
    ASSERT_TRUE(spinUntil([&] { return running.done(); }));
    EXPECT_EQ(running.error(), nullptr) << errorText(running.error()).toStdString();
    EXPECT_FALSE(desktop.telemetry(*shared).timeline.isEmpty());
    EXPECT_TRUE(desktop.currentUrl(*shared).toString().startsWith(QStringLiteral("https://agent.example/desktop/")));
}

} // namespace kavo::test
