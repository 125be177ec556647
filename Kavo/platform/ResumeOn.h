#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>

#include <coroutine>

namespace kavo {

// Resumes a suspended coroutine on the thread it suspended on: at once when that is this
// thread (or it has no event loop), else as an event of that thread's loop.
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
    handle.resume();
}

} // namespace kavo
