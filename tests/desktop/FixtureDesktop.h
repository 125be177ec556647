#pragma once

#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/FixtureApp.h"

namespace kavo::test {

// The fixture application on the test desktop with the window list and the accessibility
// service that read it: what a suite of accessibility tests starts once.
class FixtureDesktop {
public:
    explicit FixtureDesktop(FixtureApp::Options options = {});

    // False when the fixture application did not come up.
    bool start();

    X11WindowServer& windows() { return m_windows; }
    AtspiAccessibility& accessibility() { return m_accessibility; }
    FixtureApp& fixture() { return m_fixture; }
    // The fixture's application element.
    AXElement application();

private:
    // Gone in reverse order: the application first, the window list last.
    X11WindowServer m_windows;
    AtspiAccessibility m_accessibility;
    FixtureApp m_fixture;
};

} // namespace kavo::test
