#include "Kavo/platform/linux/AppIDResolver.h"

#include "Kavo/platform/ApplicationID.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kavo {

namespace {

QString executableOf(qint64 pid)
{
    if (pid <= 0)
        return {};
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll()).trimmed();
    return {};
}

// The desktop file a launcher started the process from, when it said.
QString launchedDesktopFile(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return {};
    static const QByteArray key = "GIO_LAUNCHED_DESKTOP_FILE=";
    for (const QByteArray& variable : environ.readAll().split('\0'))
        if (variable.startsWith(key))
            return QFileInfo(QString::fromLocal8Bit(variable.mid(key.size()))).fileName();
    return {};
}

QString stripDesktop(QString id)
{
    if (id.endsWith(QStringLiteral(".desktop")))
        id.chop(8);
    return id;
}

} // namespace

void AppIDResolver::refreshIndex()
{
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    bool changed = !m_indexed;
    for (const QString& folder : folders)
        if (m_folders.value(folder) != QFileInfo(folder).lastModified())
            changed = true;
    if (!changed)
        return;
    m_indexed = true;
    m_byID.clear();
    m_byWMClass.clear();
    m_byExecutable.clear();
    m_folders.clear();
    // Earlier folders win (the user's own before the system's), as the menu spec says.
    for (const QString& folder : folders) {
        m_folders.insert(folder, QFileInfo(folder).lastModified());
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // A file in a subfolder has the folder in its id: kde/foo.desktop is kde-foo.
            const QString id = stripDesktop(QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-')));
            if (m_byID.contains(id.toLower()))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            Entry entry{id, {}};
            QString wmClass, exec;
            bool inEntry = false;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (line.startsWith(QLatin1Char('['))) {
                    inEntry = line == QStringLiteral("[Desktop Entry]");
                    continue;
                }
                if (!inEntry)
                    continue;
                if (line.startsWith(QStringLiteral("Name=")))
                    entry.name = line.mid(5);
                else if (line.startsWith(QStringLiteral("StartupWMClass=")))
                    wmClass = line.mid(15);
                else if (line.startsWith(QStringLiteral("Exec=")))
                    exec = line.mid(5).section(QLatin1Char(' '), 0, 0);
            }
            m_byID.insert(id.toLower(), entry);
            if (!wmClass.isEmpty() && !m_byWMClass.contains(wmClass.toLower()))
                m_byWMClass.insert(wmClass.toLower(), id.toLower());
            const QString command = QFileInfo(exec).fileName();
            if (!command.isEmpty() && !m_byExecutable.contains(command))
                m_byExecutable.insert(command, id.toLower());
        }
    }
}

const AppIDResolver::Entry* AppIDResolver::findEntry(const QString& hint, qint64 pid, const QList<QString>& wmClass,
                                                     const QString& executable)
{
    auto byID = [this](const QString& id) -> const Entry* {
        const auto found = m_byID.constFind(stripDesktop(id).toLower());
        return found == m_byID.constEnd() ? nullptr : &*found;
    };
    for (const QString& id : {hint, launchedDesktopFile(pid)})
        if (!id.isEmpty())
            if (const Entry* entry = byID(QFileInfo(id).fileName()))
                return entry;
    for (const QString& name : wmClass) {
        if (name.isEmpty())
            continue;
        const auto declared = m_byWMClass.constFind(name.toLower());
        if (declared != m_byWMClass.constEnd())
            return byID(*declared);
        if (const Entry* entry = byID(name))
            return entry;
    }
    const auto command = m_byExecutable.constFind(executable);
    if (!executable.isEmpty() && command != m_byExecutable.constEnd())
        return byID(*command);
    return nullptr;
}

ShareableApplication AppIDResolver::resolve(qint64 pid, const QList<QString>& wmClass, const QString& desktopFileHint)
{
    const QString executable = executableOf(pid);
    const QString className = wmClass.size() >= 2 ? wmClass[1] : wmClass.value(0);
    ShareableApplication application;
    application.pid = pid;
    std::lock_guard lock(m_mutex);
    refreshIndex();
    const Entry* entry = findEntry(desktopFileHint, pid, wmClass, executable);
    application.applicationID = ApplicationID::resolve(entry ? entry->id : QString(), className, executable);
    application.applicationName = entry && !entry->name.isEmpty() ? entry->name
                                  : !className.isEmpty()          ? className
                                                                  : executable;
    if (application.applicationName.isEmpty())
        application.applicationName = application.applicationID;
    return application;
}

} // namespace kavo
