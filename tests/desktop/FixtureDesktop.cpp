#include "desktop/FixtureDesktop.h"

namespace kavo::test {

FixtureDesktop::FixtureDesktop(FixtureApp::Options options)
    : m_accessibility(m_windows), m_fixture(std::move(options))
{
}

bool FixtureDesktop::start() { return m_fixture.start(&m_accessibility); }

AXElement FixtureDesktop::application() { return m_accessibility.application(qint32(m_fixture.pid())); }

} // namespace kavo::test
