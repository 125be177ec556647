#include "desktop/FixtureDesktop.h"

#include "Kavo/platform/AXVocabulary.h"
#include "support/RunTask.h"

namespace kavo::test {

FixtureDesktop::FixtureDesktop(FixtureApp::Options options)
    : m_accessibility(m_windows), m_fixture(std::move(options))
{
}

bool FixtureDesktop::start()
{
    if (!m_fixture.start(&m_accessibility))
        return false;
    // Settled is when the window manager has framed, placed and focused the window and the
    // accessible window stands where the window list puts it; a suite that starts earlier
    // reads a frame or a focus that is about to change.
    return spinUntil([&] {
        const auto listed = m_windows.window(m_fixture.window());
        if (!listed || listed->bounds.isEmpty())
            return false;
        const auto windows = m_accessibility.copyAttributeValue(application(), QString(ax::attribute::windows));
        if (!windows.ok() || !windows.value.elements() || windows.value.elements()->isEmpty())
            return false;
        const AXElement window = windows.value.elements()->first();
        const auto position = m_accessibility.copyAttributeValue(window, QString(ax::attribute::position));
        const auto size = m_accessibility.copyAttributeValue(window, QString(ax::attribute::size));
        const auto main = m_accessibility.copyAttributeValue(window, QString(ax::attribute::main));
        return position.ok() && size.ok() && position.value.point() && size.value.size()
            && QRectF(*position.value.point(), *size.value.size()) == listed->bounds && main.ok()
            && main.value == AXValue(true);
    });
}

AXElement FixtureDesktop::application() { return m_accessibility.application(qint32(m_fixture.pid())); }

} // namespace kavo::test
