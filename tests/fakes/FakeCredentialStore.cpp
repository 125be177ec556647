#include "FakeCredentialStore.h"

#include "Kavo/platform/CredentialStoreError.h"

namespace kavo::test {

namespace {
void throwIfFailing(const std::optional<int>& failure)
{
    if (failure)
        throw CredentialStoreError(*failure, QStringLiteral("the fake keyring refuses"));
}
} // namespace

QCoro::Task<std::optional<QByteArray>> FakeCredentialStore::read(QString service, QString account)
{
    throwIfFailing(failure);
    const auto found = items.constFind({service, account});
    if (found == items.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<void> FakeCredentialStore::write(QString service, QString account, QByteArray secret)
{
    throwIfFailing(failure);
    ++writes;
    items.insert({service, account}, secret);
    co_return;
}

QCoro::Task<void> FakeCredentialStore::remove(QString service, QString account)
{
    throwIfFailing(failure);
    items.remove({service, account});
    co_return;
}

} // namespace kavo::test
