#pragma once

#include "Kavo/control/DesktopControl.h"
#include "Kavo/model/DesktopControls.h"

#include <functional>

namespace kavo {

// Real controls of real windows on this desktop. webOrigin is read when the agent asks for
// the current address: the service origin the model uses then.
class LinuxDesktopControls final : public DesktopControls {
public:
    LinuxDesktopControls(DesktopControl::Services services, std::function<QString()> webOrigin);

    bool available() const override;
    void requestPermission() override;
    std::shared_ptr<DesktopControl> make(std::uint32_t windowID) override;
    qint64 pid(const DesktopControl& control) const override;
    void endRecording(DesktopControl& control) override;

private:
    DesktopControl::Services m_services;
    std::function<QString()> m_webOrigin;
};

} // namespace kavo
