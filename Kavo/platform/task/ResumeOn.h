#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>

#include <coroutine>
#include <stdexcept>

namespace kavo {

// How every awaitable of the task kit resumes a waiter, whichever thread ends the work:
//
// - A waiter resumes on the thread it suspended on: at once when the work ends on that same
//   thread, else as an event of that thread's event loop.
// - That thread is kept as a raw QThread*: it must outlive the wait, and its loop must keep
//   running until the waiter resumed (a thread that quits first never resumes it).
// - Suspending needs an event loop on the waiting thread. Awaiting from a thread that has
//   none is an error: the await throws std::logic_error at once, instead of the waiter being
//   resumed later on whatever thread ends the work.

// The thread a waiter that is about to suspend will be resumed on; throws std::logic_error
// when that thread has no event loop to resume it.
inline QThread* waitingThread()
{
    if (!QAbstractEventDispatcher::instance())
        throw std::logic_error("awaiting needs a thread with an event loop");
    return QThread::currentThread();
}

// Resumes a waiter on the thread waitingThread() gave when it suspended.
inline void resumeOn(QThread* thread, std::coroutine_handle<> handle)
{
    if (thread == QThread::currentThread()) {
        handle.resume();
        return;
    }
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread)) {
        QMetaObject::invokeMethod(dispatcher, [handle] { handle.resume(); }, Qt::QueuedConnection);
        return;
    }
    // Its loop is gone: the thread ended while a waiter was suspended on it. Resuming the
    // waiter here would run it on the wrong thread, so it stays suspended.
    qCritical("kavo: a waiter's thread ended before its wait did; the waiter is not resumed");
}

} // namespace kavo
