#include "FakeDesktopControls.h"

namespace kavo::test {

std::shared_ptr<DesktopControl> FakeDesktopControls::make(std::uint32_t windowID)
{
    if (makeError)
        std::rethrow_exception(makeError);
    made.append(windowID);
    if (makeControl) {
        std::shared_ptr<DesktopControl> control = makeControl(windowID);
        m_pids[control.get()] = processOfWindow.count(windowID) ? processOfWindow.at(windowID) : 0;
        return control;
    }
    // A distinct address per control that is never dereferenced: the model only keeps and
    // compares handles.
    auto owner = std::make_shared<int>(0);
    std::shared_ptr<DesktopControl> control(owner, reinterpret_cast<DesktopControl*>(owner.get()));
    m_pids[control.get()] = processOfWindow.count(windowID) ? processOfWindow.at(windowID) : 0;
    return control;
}

qint64 FakeDesktopControls::pid(const DesktopControl& control) const
{
    const auto found = m_pids.find(&control);
    return found == m_pids.end() ? 0 : found->second;
}

} // namespace kavo::test
