#include "Kavo/platform/task/SharedResult.h"
#include "support/RunTask.h"

#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace kavo {

TEST(SharedResult, WaiterOnAnotherThreadResumesThere)
{
    SharedResult<int> result;
    QThread worker;
    worker.start();
    QThread* resumedOn = nullptr;
    QObject context;
    context.moveToThread(&worker);
    QCoro::Task<void> waiter;
    QMetaObject::invokeMethod(&context, [&] {
        waiter = [](SharedResult<int> r, QThread** on) -> QCoro::Task<void> {
            co_await r.wait();
            *on = QThread::currentThread();
        }(result, &resumedOn);
    }, Qt::BlockingQueuedConnection);
    result.setValue(7);
    ASSERT_TRUE(test::spinUntil([&] { return resumedOn != nullptr; }));
    EXPECT_EQ(resumedOn, &worker);
    result.setValue(8); // a second result is ignored
    EXPECT_EQ(test::runTask(result.wait()), 7);
    worker.quit();
    worker.wait();
}

// A thread without an event loop could only be resumed by whichever thread sets the result:
// awaiting from it is refused at once, while a result already set is still given.
TEST(SharedResult, WaiterOnAThreadWithoutAnEventLoopIsRefusedNotResumedElsewhere)
{
    struct Seen {
        bool refused = false;
        bool finished = false;
        int value = 0;
    };
    const auto awaitOnPlainThread = [](SharedResult<int> result) {
        Seen seen;
        std::thread([&seen, result] {
            auto task = [](SharedResult<int> r, Seen* out) -> QCoro::Task<void> {
                try {
                    out->value = co_await r.wait();
                } catch (const std::logic_error&) {
                    out->refused = true;
                }
                out->finished = true;
            }(result, &seen);
        }).join();
        return seen;
    };

    SharedResult<int> pending;
    const Seen refused = awaitOnPlainThread(pending);
    EXPECT_TRUE(refused.refused);
    EXPECT_TRUE(refused.finished) << "the waiter was left suspended";
    pending.setValue(5); // no waiter is left to resume
    EXPECT_EQ(test::runTask(pending.wait()), 5);

    const Seen ready = awaitOnPlainThread(pending);
    EXPECT_FALSE(ready.refused);
    EXPECT_TRUE(ready.finished);
    EXPECT_EQ(ready.value, 5);
}

} // namespace kavo
