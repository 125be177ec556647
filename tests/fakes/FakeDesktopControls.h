#pragma once

#include "Kavo/model/DesktopControls.h"

#include <QList>

#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace kavo::test {

// Desktop control as a test scripts it: the permission, the prompts asked for, and controls
// made per window (each an opaque handle; the model never looks inside one) with the process
// the test says it operates.
class FakeDesktopControls final : public DesktopControls {
public:
    bool available() const override { return permitted; }
    void requestPermission() override { ++prompts; }
    std::shared_ptr<DesktopControl> make(std::uint32_t windowID) override;
    qint64 pid(const DesktopControl& control) const override;
    void endRecording(DesktopControl&) override { ++recordingsEnded; }

    bool permitted = true;
    int prompts = 0;
    // The process each new control of a window operates.
    std::map<std::uint32_t, qint64> processOfWindow;
    // Thrown by make() when set.
    std::exception_ptr makeError;
    // Makes the control itself when set, for tests whose model operates a real one.
    std::function<std::shared_ptr<DesktopControl>(std::uint32_t)> makeControl;
    QList<std::uint32_t> made;
    int recordingsEnded = 0;

private:
    std::map<const DesktopControl*, qint64> m_pids;
};

} // namespace kavo::test
