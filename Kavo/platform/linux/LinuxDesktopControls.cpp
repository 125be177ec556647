#include "Kavo/platform/linux/LinuxDesktopControls.h"

namespace kavo {

LinuxDesktopControls::LinuxDesktopControls(DesktopControl::Services services, std::function<QString()> webOrigin)
    : m_services(services), m_webOrigin(std::move(webOrigin))
{
}

bool LinuxDesktopControls::available() const
{
    return DesktopControl::available(m_services.accessibility);
}

void LinuxDesktopControls::requestPermission()
{
    DesktopControl::requestPermission(m_services.accessibility);
}

std::shared_ptr<DesktopControl> LinuxDesktopControls::make(std::uint32_t windowID)
{
    DesktopControl::Settings settings;
    settings.webOrigin = m_webOrigin;
    return std::make_shared<DesktopControl>(windowID, m_services, std::move(settings));
}

qint64 LinuxDesktopControls::pid(const DesktopControl& control) const
{
    return control.pid();
}

void LinuxDesktopControls::endRecording(DesktopControl& control)
{
    control.endRecording();
}

} // namespace kavo
