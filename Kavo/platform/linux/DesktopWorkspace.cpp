#include "Kavo/platform/linux/DesktopWorkspace.h"

#include "Kavo/platform/Error.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace kavo {

namespace {

const QString workspaceDomain = QStringLiteral("Kavo.Workspace");

} // namespace

bool DesktopWorkspace::open(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QCoro::Task<bool> DesktopWorkspace::reveal(QString path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    // NoAutoStart would leave out a file manager that the bus starts on demand, so it may start one.
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ReplyMessage)
        co_return true;
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
}

QCoro::Task<void> DesktopWorkspace::recycle(QString path)
{
    // Without the user's data folder Qt cannot set up the home trash and falls back to
    // folders relative to the working directory, so the file would vanish into them.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        throw Error(workspaceDomain, 0, QStringLiteral("The Trash is not available."));
    QFile file(path);
    if (!file.moveToTrash())
        throw Error(workspaceDomain, int(file.error()), file.errorString());
    co_return;
}

} // namespace kavo
