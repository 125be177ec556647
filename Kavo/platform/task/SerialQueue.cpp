#include "Kavo/platform/task/SerialQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace kavo {

struct SerialQueue::State {
    QThread thread;
    QObject* context = nullptr;
};

SerialQueue::SerialQueue(const QString& label) : m_label(label), m_state(std::make_unique<State>())
{
    m_state->thread.setObjectName(label);
    m_state->context = new QObject;
    m_state->context->moveToThread(&m_state->thread);
    QObject::connect(&m_state->thread, &QThread::finished, m_state->context, &QObject::deleteLater);
    m_state->thread.start();
}

SerialQueue::~SerialQueue()
{
    // quit() is itself queued behind the work already posted.
    QMetaObject::invokeMethod(m_state->context, [this] { m_state->thread.quit(); }, Qt::QueuedConnection);
    m_state->thread.wait();
}

void SerialQueue::async(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_state->context, std::move(work), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()>& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(m_state->context, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == &m_state->thread;
}

QThread* SerialQueue::thread() const
{
    return &m_state->thread;
}

} // namespace kavo
