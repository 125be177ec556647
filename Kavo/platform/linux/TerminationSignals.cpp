#include "Kavo/platform/linux/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kavo {

namespace {

std::atomic<int> pipeWriteEnd{-1};
constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    const int fd = pipeWriteEnd.load();
    if (fd >= 0)
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    m_fd = fds[0];
    m_writeFd = fds[1];
    pipeWriteEnd.store(m_writeFd);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::read);
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
    pipeWriteEnd.store(-1);
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

void TerminationSignals::read()
{
    unsigned char number = 0;
    while (::read(m_fd, &number, 1) == 1)
        Q_EMIT received(int(number));
}

} // namespace kavo
