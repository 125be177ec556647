// The device credential in the test desktop's keyring, through the Secret Service.
#include "Kavo/model/DeviceKeychain.h"
#include "Kavo/platform/linux/SecretServiceCredentialStore.h"

#include "support/RunTask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

namespace kavo {
namespace {

// What the keyring itself gives for the item, asked by another program of the session.
std::optional<QByteArray> lookUp(const QString& server)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                               DeviceKeychain::service(), QStringLiteral("user"), server});
    if (!tool.waitForFinished(20'000) || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// Files under a folder that hold the bytes, in any of the forms a plaintext store would use.
QStringList filesHolding(const QString& folder, const QByteArray& secret)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        if (content.contains(secret) || content.contains(secret.toBase64()))
            found << file.fileName();
    }
    return found;
}

DeviceIdentity identity(const QString& device)
{
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return {device, QStringLiteral("access-") + unique, 1767261600000.0, QStringLiteral("refresh-") + unique,
            1769853600000.0};
}

TEST(SecretServiceCredentialStore, SaveLoadAndRemovePerOrigin)
{
    SecretServiceCredentialStore store;
    const QString origin = QStringLiteral("http://127.0.0.1:4317");
    const QString withSlash = origin + QLatin1Char('/');
    const DeviceIdentity first = identity(QStringLiteral("device-a"));
    const DeviceIdentity second = identity(QStringLiteral("device-b"));

    EXPECT_EQ(test::runTask(DeviceKeychain::load(store, origin)), std::nullopt);
    test::runTask(DeviceKeychain::remove(store, origin)); // a missing item: no error

    test::runTask(DeviceKeychain::save(store, first, origin));
    test::runTask(DeviceKeychain::save(store, second, withSlash));
    EXPECT_EQ(test::runTask(DeviceKeychain::load(store, origin)), first);
    EXPECT_EQ(test::runTask(DeviceKeychain::load(store, withSlash)), second);

    // Saving again replaces the item.
    const DeviceIdentity renewed = identity(QStringLiteral("device-a"));
    test::runTask(DeviceKeychain::save(store, renewed, origin));
    EXPECT_EQ(test::runTask(DeviceKeychain::load(store, origin)), renewed);

    // The session's keyring holds the item under the service and the origin.
    const std::optional<QByteArray> kept = lookUp(origin);
    ASSERT_TRUE(kept) << "the keyring has no item for the origin";
    // QtKeychain keeps binary secrets base64-encoded.
    EXPECT_EQ(QByteArray::fromBase64(*kept), renewed.toJson()) << kept->toStdString();

    test::runTask(DeviceKeychain::remove(store, withSlash));
    EXPECT_EQ(test::runTask(DeviceKeychain::load(store, withSlash)), std::nullopt);
    EXPECT_EQ(test::runTask(DeviceKeychain::load(store, origin)), renewed) << "the other origin's item stays";
    EXPECT_FALSE(lookUp(withSlash));
    test::runTask(DeviceKeychain::remove(store, origin));
    EXPECT_FALSE(lookUp(origin));
}

TEST(SecretServiceCredentialStore, NothingInClearOnDisk)
{
    SecretServiceCredentialStore store;
    const QString origin = QStringLiteral("https://kavo.example");
    const DeviceIdentity saved = identity(QStringLiteral("device-c"));
    test::runTask(DeviceKeychain::save(store, saved, origin));
    ASSERT_EQ(test::runTask(DeviceKeychain::load(store, origin)), saved);

    // The keyring daemon writes its collection when an item changes; the tokens must not be
    // in it, nor in any settings file, in the home or the runtime folder of the session.
    const QDir keyrings(QDir::homePath() + QStringLiteral("/.local/share/keyrings"));
    EXPECT_FALSE(keyrings.entryList(QDir::Files).isEmpty()) << "the keyring keeps its collection on disk";
    for (const QString& folder : {QDir::homePath(), qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        if (folder.isEmpty())
            continue;
        EXPECT_EQ(filesHolding(folder, saved.accessToken.toUtf8()), QStringList()) << folder.toStdString();
        EXPECT_EQ(filesHolding(folder, saved.refreshToken.toUtf8()), QStringList()) << folder.toStdString();
    }
    test::runTask(DeviceKeychain::remove(store, origin));
}

} // namespace
} // namespace kavo
