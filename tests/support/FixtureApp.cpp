#include "support/FixtureApp.h"

#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/Accessibility.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace kavo::test {

FixtureApp::FixtureApp(Options options) : m_options(std::move(options)) {}

FixtureApp::~FixtureApp()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

const char* toolkitName(Toolkit toolkit)
{
    switch (toolkit) {
    case Toolkit::qt: return "qt";
    case Toolkit::gtk3: return "gtk3";
    case Toolkit::gtk4: return "gtk4";
    case Toolkit::chromium: return "chromium";
    case Toolkit::firefox: return "firefox";
    }
    return "unknown";
}

QString FixtureApp::programPath(Toolkit toolkit)
{
    switch (toolkit) {
    case Toolkit::gtk3: return QStringLiteral(KAVO_TEST_BINARY_DIR "/tests/fixture-gtk/kavo_fixture_gtk3");
    case Toolkit::gtk4: return QStringLiteral(KAVO_TEST_BINARY_DIR "/tests/fixture-gtk/kavo_fixture_gtk4");
    default: return QStringLiteral(KAVO_TEST_BINARY_DIR "/tests/fixture-app/kavo_fixture_app");
    }
}

bool FixtureApp::start(Accessibility* accessibility, std::chrono::milliseconds limit)
{
    QStringList arguments = {QStringLiteral("--window-title"), m_options.title, QStringLiteral("--full-name"), m_options.fullName};
    if (m_options.geometry.isValid())
        arguments << QStringLiteral("--window-geometry")
                  << QStringLiteral("%1x%2+%3+%4")
                         .arg(m_options.geometry.width())
                         .arg(m_options.geometry.height())
                         .arg(m_options.geometry.x())
                         .arg(m_options.geometry.y());
    if (m_options.elements > 0)
        arguments << QStringLiteral("--elements") << QString::number(m_options.elements);
    if (!m_options.openMenu.isEmpty())
        arguments << QStringLiteral("--open-menu") << m_options.openMenu;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(programPath(m_options.toolkit), arguments);
    if (!m_process.waitForStarted(int(limit.count())))
        return false;
    QDeadlineTimer deadline(limit);
    const auto ready = waitForLine(QStringLiteral("ready "), 0, std::chrono::milliseconds(deadline.remainingTime()));
    if (!ready)
        return false;
    m_window = ready->section(u' ', 1, 1).toUInt();
    if (!accessibility)
        return true;
    // The bridge registers a moment after the window shows.
    return spinUntil(
        [&] {
            const auto windows = accessibility->copyAttributeValue(accessibility->application(qint32(pid())),
                                                                   QString(ax::attribute::windows));
            return windows.ok() && windows.value.elements() && !windows.value.elements()->isEmpty();
        },
        std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
}

void FixtureApp::readAvailable()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_pending.left(end)));
        m_pending.remove(0, end + 1);
    }
}

QStringList FixtureApp::lines()
{
    readAvailable();
    return m_lines;
}

int FixtureApp::mark()
{
    readAvailable();
    return int(m_lines.size());
}

std::optional<QString> FixtureApp::waitForLine(const QString& prefix, int since, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    for (;;) {
        readAvailable();
        for (qsizetype i = since; i < m_lines.size(); ++i)
            if (m_lines[i].startsWith(prefix))
                return m_lines[i];
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return std::nullopt;
        m_process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 50)));
        QCoreApplication::processEvents();
    }
}

void FixtureApp::send(const QString& command)
{
    m_process.write((command + u'\n').toUtf8());
    m_process.waitForBytesWritten(1000);
}

} // namespace kavo::test
