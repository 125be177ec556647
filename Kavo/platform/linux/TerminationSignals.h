#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace kavo {

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the GUI thread: the handler only writes the
// signal's number into a pipe, which the event loop reads. The signals are not blocked, so
// programs Kavo starts inherit no blocked mask. One per process.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool active() const { return m_fd >= 0; }

Q_SIGNALS:
    void received(int signal);

private:
    void read();

    int m_fd = -1;
    int m_writeFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kavo
