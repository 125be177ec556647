// Revealing a video asks the session's file manager to show it, over the bus as file managers
// on the freedesktop desktop offer it; without one, its folder is opened.
#include "Kavo/platform/linux/DesktopWorkspace.h"

#include "desktop/model/FileManagerStandIn.h"

#include "fakes/FakeUrlHandler.h"

#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace kavo::test {

TEST(DesktopWorkspaceReveal, AsksTheFileManagerToShowTheFile)
{
    QTemporaryDir folder;
    const QString video = folder.filePath(QStringLiteral("Kavo-SHOWN 1.mp4"));
    QFile(video).open(QIODevice::WriteOnly);

    FileManagerStandIn fileManager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    DesktopWorkspace workspace;
    EXPECT_TRUE(runTask(workspace.reveal(video)));
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(video).toString(QUrl::FullyEncoded)});

    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

TEST(DesktopWorkspaceReveal, WithoutAFileManagerOpensTheFolder)
{
    QTemporaryDir folder;
    const QString video = folder.filePath(QStringLiteral("Kavo-SHOWN.mp4"));
    QFile(video).open(QIODevice::WriteOnly);
    FakeUrlHandler desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");

    DesktopWorkspace workspace;
    EXPECT_TRUE(runTask(workspace.reveal(video)));
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
    // Playing opens the video itself, and a file that is not there is refused.
    EXPECT_TRUE(workspace.open(video));
    EXPECT_EQ(desktop.opened.value(1), QUrl::fromLocalFile(video));
    EXPECT_FALSE(workspace.open(folder.filePath(QStringLiteral("Kavo-GONE.mp4"))));
    EXPECT_EQ(desktop.opened.size(), 2);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace kavo::test
