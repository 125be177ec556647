#pragma once

#include "Kavo/platform/ShareableContent.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <mutex>

namespace kavo {

// Finds the application of a window: its app id (desktop-file id, else WM_CLASS class, else
// the executable's name) and the name people know it by. The desktop file comes from the
// toolkit's hint on the window, the launcher's GIO_LAUNCHED_DESKTOP_FILE, or a desktop file
// whose StartupWMClass, file name or command matches. Thread-safe.
class AppIDResolver {
public:
    ShareableApplication resolve(qint64 pid, const QList<QString>& wmClass, const QString& desktopFileHint);

private:
    struct Entry {
        QString id;
        QString name;
    };
    void refreshIndex();
    const Entry* findEntry(const QString& hint, qint64 pid, const QList<QString>& wmClass, const QString& executable);

    std::mutex m_mutex;
    QHash<QString, Entry> m_byID;           // desktop-file id (lower case)
    QHash<QString, QString> m_byWMClass;    // StartupWMClass (lower case) -> id
    QHash<QString, QString> m_byExecutable; // the command's file name -> id
    QHash<QString, QDateTime> m_folders;    // the applications folders read, and when they changed
    bool m_indexed = false;
};

} // namespace kavo
