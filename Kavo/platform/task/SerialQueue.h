#pragma once

#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace kavo {

// A serial queue: work items run one at a time, in order, on one thread of its own.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    // Runs what is queued, then stops the thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    void async(std::function<void()> work);
    // Runs the work on the queue and waits for it; called from the queue itself it runs at once.
    void sync(const std::function<void()>& work);

    bool isCurrent() const;
    QThread* thread() const;

private:
    struct State;
    QString m_label;
    std::unique_ptr<State> m_state;
};

} // namespace kavo
