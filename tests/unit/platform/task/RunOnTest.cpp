#include "Kavo/platform/task/RunOn.h"
#include "support/RunTask.h"

#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace kavo {
namespace {

struct Ran {
    QThread* workedOn = nullptr;
    QThread* resumedOn = nullptr;
};

template <typename Run>
QCoro::Task<int> runAndNote(Run run, std::shared_ptr<Ran> ran, bool fail)
{
    auto work = [ran, fail] {
        ran->workedOn = QThread::currentThread();
        if (fail)
            throw std::runtime_error("work failed");
        return 42;
    };
    auto running = run(std::move(work));
    try {
        const int value = co_await std::move(running);
        ran->resumedOn = QThread::currentThread();
        co_return value;
    } catch (...) {
        ran->resumedOn = QThread::currentThread();
        throw;
    }
}

} // namespace

// Both runners: the work runs elsewhere, its value or its exception comes back, and the
// awaiter resumes on its own thread.
TEST(RunOn, WorkRunsElsewhereAndItsValueOrErrorComesBackToTheAwaiter)
{
    SerialQueue queue(QStringLiteral("run-on-test"));
    const auto onQueue = [&queue](auto work) { return runOn(queue, std::move(work)); };
    const auto onPool = [](auto work) { return runOnPool(std::move(work)); };
    for (const bool fail : {false, true}) {
        for (const bool pool : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pool " << pool << " fail " << fail);
            auto ran = std::make_shared<Ran>();
            auto task = pool ? runAndNote(onPool, ran, fail) : runAndNote(onQueue, ran, fail);
            if (fail)
                EXPECT_THROW(test::runTask(std::move(task)), std::runtime_error);
            else
                EXPECT_EQ(test::runTask(std::move(task)), 42);
            ASSERT_NE(ran->workedOn, nullptr);
            EXPECT_NE(ran->workedOn, QThread::currentThread());
            if (!pool) {
                EXPECT_EQ(ran->workedOn, queue.thread());
            }
            EXPECT_EQ(ran->resumedOn, QThread::currentThread());
        }
    }
}

TEST(RunOn, VoidWorkIsAwaitedToItsEnd)
{
    SerialQueue queue(QStringLiteral("run-on-test"));
    bool done = false;
    auto running = runOn(queue, [&done] { done = true; });
    test::runTask(std::move(running));
    EXPECT_TRUE(done);
}

} // namespace kavo
