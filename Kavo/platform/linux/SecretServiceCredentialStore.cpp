#include "Kavo/platform/linux/SecretServiceCredentialStore.h"

#include "Kavo/platform/CredentialStoreError.h"
#include "Kavo/platform/SharedResult.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace kavo {

namespace {

// Jobs are deleted on a later turn, never inside their own signal.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename Job>
using JobPointer = std::unique_ptr<Job, DeleteLater>;

// Runs one job to its end. The job is connected before it starts, so a quick answer is
// never missed.
QCoro::Task<void> run(QKeychain::Job* job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    SharedResult<void> finished;
    QObject::connect(job, &QKeychain::Job::finished, job, [finished](QKeychain::Job*) mutable { finished.setValue(); });
    job->start();
    co_await finished.wait();
}

void throwOnError(const QKeychain::Job& job, bool missingIsFine)
{
    const QKeychain::Error error = job.error();
    if (error == QKeychain::NoError || (missingIsFine && error == QKeychain::EntryNotFound))
        return;
    throw CredentialStoreError(int(error), job.errorString());
}

} // namespace

QCoro::Task<std::optional<QByteArray>> SecretServiceCredentialStore::read(QString service, QString account)
{
    JobPointer<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service));
    job->setKey(account);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    throwOnError(*job, false);
    co_return job->binaryData();
}

QCoro::Task<void> SecretServiceCredentialStore::write(QString service, QString account, QByteArray secret)
{
    JobPointer<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service));
    job->setKey(account);
    job->setBinaryData(secret);
    co_await run(job.get());
    throwOnError(*job, false);
}

QCoro::Task<void> SecretServiceCredentialStore::remove(QString service, QString account)
{
    JobPointer<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(service));
    job->setKey(account);
    co_await run(job.get());
    throwOnError(*job, true);
}

} // namespace kavo
