#include "Kavo/model/DecodingError.h"
#include "Kavo/model/DeviceKeychain.h"
#include "Kavo/platform/CredentialStoreError.h"

#include "fakes/FakeCredentialStore.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace kavo::test {

namespace {

DeviceIdentity identity(const QString& device)
{
    return {device, QStringLiteral("access-") + device, 1767261600000.0, QStringLiteral("refresh-") + device,
            1769853600000.0};
}

const QString origin = QStringLiteral("https://kavo.example");

} // namespace

TEST(DeviceKeychain, OneItemPerOriginExactlyAsTyped)
{
    FakeCredentialStore store;
    const QString withSlash = origin + QLatin1Char('/');
    runTask(DeviceKeychain::save(store, identity(QStringLiteral("a")), origin));
    runTask(DeviceKeychain::save(store, identity(QStringLiteral("b")), withSlash));
    EXPECT_EQ(store.items.size(), 2);
    EXPECT_TRUE(store.items.contains({QStringLiteral("dev.kavo.Kavo.device"), origin}));

    runTask(DeviceKeychain::remove(store, withSlash));
    EXPECT_EQ(runTask(DeviceKeychain::load(store, origin)), identity(QStringLiteral("a")));
    EXPECT_EQ(runTask(DeviceKeychain::load(store, withSlash)), std::nullopt);
    runTask(DeviceKeychain::remove(store, withSlash)); // removing a missing item succeeds
}

TEST(DeviceKeychain, SavingAgainReplacesTheItem)
{
    FakeCredentialStore store;
    runTask(DeviceKeychain::save(store, identity(QStringLiteral("a")), origin));
    runTask(DeviceKeychain::save(store, identity(QStringLiteral("c")), origin));
    EXPECT_EQ(store.items.size(), 1);
    EXPECT_EQ(runTask(DeviceKeychain::load(store, origin)), identity(QStringLiteral("c")));
}

TEST(DeviceKeychain, StoreFailuresCarryTheTextTheUserReads)
{
    FakeCredentialStore store;
    store.failure = 5;
    try {
        runTask(DeviceKeychain::load(store, origin));
        FAIL() << "the load should fail";
    } catch (const CredentialStoreError& error) {
        EXPECT_EQ(error.code(), 5);
        EXPECT_EQ(error.description(),
                  QStringLiteral("Kavo could not access its saved device credential in the keyring (5)."));
    }
    EXPECT_THROW(runTask(DeviceKeychain::save(store, identity(QStringLiteral("a")), origin)), CredentialStoreError);
    EXPECT_THROW(runTask(DeviceKeychain::remove(store, origin)), CredentialStoreError);
}

TEST(DeviceIdentity, DecodingNeedsAllFiveKeysWithTheirTypes)
{
    const struct {
        const char* json;
        bool decodes;
    } cases[] = {
        {R"({"deviceId":"d","accessToken":"a","accessExpiresAt":1,"refreshToken":"r","refreshExpiresAt":2.5})", true},
        {R"({"deviceId":"d","accessToken":"a","accessExpiresAt":1,"refreshToken":"r","refreshExpiresAt":2,"token":"t","mode":"desktop"})", true},
        {R"({"deviceId":"d","accessToken":"a","accessExpiresAt":1,"refreshToken":"r"})", false},
        {R"({"deviceId":"d","accessToken":"a","accessExpiresAt":"1","refreshToken":"r","refreshExpiresAt":2})", false},
        {R"({"deviceId":7,"accessToken":"a","accessExpiresAt":1,"refreshToken":"r","refreshExpiresAt":2})", false},
        {R"(["d"])", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.decodes)
            EXPECT_NO_THROW(DeviceIdentity::fromJson(QByteArray(c.json)));
        else
            EXPECT_THROW(DeviceIdentity::fromJson(QByteArray(c.json)), DecodingError);
    }
    const DeviceIdentity original = identity(QStringLiteral("round"));
    EXPECT_EQ(DeviceIdentity::fromJson(original.toJson()), original);
}

TEST(DeviceKeychain, AStoredItemWithoutRefreshExpiryFailsToLoad)
{
    FakeCredentialStore store;
    store.items.insert({DeviceKeychain::service(), origin},
                       R"({"deviceId":"d","accessToken":"a","accessExpiresAt":1,"refreshToken":"r"})");
    EXPECT_THROW(runTask(DeviceKeychain::load(store, origin)), DecodingError);
}

} // namespace kavo::test
