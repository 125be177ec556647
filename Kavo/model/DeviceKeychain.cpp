#include "Kavo/model/DeviceKeychain.h"

#include "Kavo/platform/AppInfo.h"
#include "Kavo/platform/CredentialStore.h"
#include "Kavo/platform/CredentialStoreError.h"

namespace kavo {

namespace {

// The store's own text may name its backend; the user reads one sentence with the status.
[[noreturn]] void rethrowForUser(const CredentialStoreError& error)
{
    throw CredentialStoreError(
        error.code(),
        QStringLiteral("Kavo could not access its saved device credential in the keyring (%1).").arg(error.code()));
}

} // namespace

QString DeviceKeychain::service()
{
    return QString::fromLatin1(AppInfo::id) + QStringLiteral(".device");
}

QCoro::Task<std::optional<DeviceIdentity>> DeviceKeychain::load(CredentialStore& store, QString server)
{
    std::optional<QByteArray> secret;
    try {
        secret = co_await store.read(service(), server);
    } catch (const CredentialStoreError& error) {
        rethrowForUser(error);
    }
    if (!secret)
        co_return std::nullopt;
    co_return DeviceIdentity::fromJson(*secret);
}

QCoro::Task<void> DeviceKeychain::save(CredentialStore& store, DeviceIdentity identity, QString server)
{
    try {
        co_await store.write(service(), server, identity.toJson());
    } catch (const CredentialStoreError& error) {
        rethrowForUser(error);
    }
}

QCoro::Task<void> DeviceKeychain::remove(CredentialStore& store, QString server)
{
    try {
        co_await store.remove(service(), server);
    } catch (const CredentialStoreError& error) {
        rethrowForUser(error);
    }
}

} // namespace kavo
