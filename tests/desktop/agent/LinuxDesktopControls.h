#pragma once

#include "Kavo/control/DesktopControl.h"
#include "Kavo/model/DesktopControls.h"
#include "Kavo/model/Studio.h"

#include <memory>

namespace kavo::test {

// Real controls of real windows, as the application makes them.
class LinuxDesktopControls final : public DesktopControls {
public:
    explicit LinuxDesktopControls(DesktopControl::Services services) : m_services(services) {}
    bool available() const override { return DesktopControl::available(m_services.accessibility); }
    void requestPermission() override {}
    std::shared_ptr<DesktopControl> make(std::uint32_t windowID) override
    {
        DesktopControl::Settings settings;
        settings.webOrigin = [] { return Studio::defaultServer; };
        settings.visualOnlyApps = [] { return QStringList(); };
        return std::make_shared<DesktopControl>(windowID, m_services, std::move(settings));
    }
    qint64 pid(const DesktopControl& control) const override { return control.pid(); }
    void endRecording(DesktopControl& control) override { control.endRecording(); }

private:
    DesktopControl::Services m_services;
};

} // namespace kavo::test
