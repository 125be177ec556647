#include "TestWindows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <stdexcept>

namespace kavo::test {

TestWindows::TestWindows()
{
    m_process.setProgram(QStringLiteral(KAVO_TEST_BINARY_DIR "/tests/programs/kavo_capture_windows"));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process.setProcessEnvironment(environment);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        throw std::runtime_error("kavo_capture_windows did not start");
}

TestWindows::~TestWindows()
{
    if (m_process.state() == QProcess::Running) {
        send(QStringLiteral("quit"));
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}

TestWindows::Window TestWindows::openWindow(const QString& name, const QRect& rect, const QColor& colour)
{
    send(QStringLiteral("window %1 %2 %3 %4 %5 %6")
             .arg(name)
             .arg(rect.x())
             .arg(rect.y())
             .arg(rect.width())
             .arg(rect.height())
             .arg(colour.name()));
    const QStringList w = await(QStringLiteral("ready ") + name + QLatin1Char(' '));
    return {w.value(2).toUInt(), QRect(w.value(3).toInt(), w.value(4).toInt(), w.value(5).toInt(), w.value(6).toInt())};
}

void TestWindows::setColour(const QString& name, const QColor& colour)
{
    send(QStringLiteral("color %1 %2").arg(name, colour.name()));
}

void TestWindows::animate(const QString& name)
{
    send(QStringLiteral("animate ") + name);
}

std::pair<std::uint32_t, QRect> TestWindows::openMenu(const QString& name, const QColor& colour)
{
    send(QStringLiteral("menu %1 %2").arg(name, colour.name()));
    const QStringList w = await(QStringLiteral("menu ") + name + QLatin1Char(' '));
    return {w.value(2).toUInt(), QRect(w.value(3).toInt(), w.value(4).toInt(), w.value(5).toInt(), w.value(6).toInt())};
}

void TestWindows::closeMenu(const QString& name)
{
    send(QStringLiteral("unmenu ") + name);
}

void TestWindows::minimize(const QString& name)
{
    send(QStringLiteral("minimize ") + name);
}

void TestWindows::close(const QString& name)
{
    send(QStringLiteral("close ") + name);
    await(QStringLiteral("closed ") + name);
}

void TestWindows::send(const QString& line)
{
    m_process.write((line + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(1000);
}

QStringList TestWindows::await(const QString& prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            if (line.startsWith(QStringLiteral("error ")))
                throw std::runtime_error("kavo_capture_windows refused: " + line.toStdString());
            if (line.startsWith(prefix))
                return line.split(QLatin1Char(' '));
        }
        // Keep this process's own events moving while the other one works. Those events can
        // take the program's output into the process object's buffer, after which no new data
        // may come to wait for: what is there is taken either way.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_process.waitForReadyRead(5);
        m_buffer += m_process.readAllStandardOutput();
    }
    throw std::runtime_error("kavo_capture_windows did not answer " + prefix.toStdString());
}

} // namespace kavo::test
