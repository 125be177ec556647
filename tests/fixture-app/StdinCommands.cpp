#include "StdinCommands.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace kavo::fixture {

StdinCommands::StdinCommands(QObject* parent) : QObject(parent)
{
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StdinCommands::readAvailable);
}

void StdinCommands::readAvailable()
{
    char buffer[4096];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // End of input (the test closed its end): stop watching, keep running.
        m_notifier->setEnabled(false);
        return;
    }
    m_pending.append(buffer, qsizetype(count));
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
        m_pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        const qsizetype blank = line.indexOf(u' ');
        Q_EMIT command(blank < 0 ? line : line.left(blank), blank < 0 ? QString() : line.mid(blank + 1));
    }
}

} // namespace kavo::fixture
