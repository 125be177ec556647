#pragma once

// What the benchmarks read of running processes from /proc: the X server of the test desktop
// and the CPU time of a process or one of its threads.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>

#include <unistd.h>

namespace kavo::bench {

// The Xvfb serving DISPLAY, found by its command line.
inline std::optional<qint64> xServerPid()
{
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY")).section(QLatin1Char('.'), 0, 0);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = file.readAll().split('\0');
        if (arguments.size() > 1 && arguments[0].endsWith("Xvfb") && QString::fromLocal8Bit(arguments[1]) == display)
            return pid;
    }
    return std::nullopt;
}

// User plus system CPU seconds from a /proc stat file (a process's or one thread's).
inline double cpuSeconds(const QString& statPath)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // Fields after the command name, which may itself hold spaces: state is field 3.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

inline double processCpuSeconds(qint64 pid) { return cpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid)); }

} // namespace kavo::bench
