#pragma once

#include "Kavo/platform/linux/atspi/DBusWire.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kavo::atspi {

// A client connection to a message bus over a unix socket, spoken without GDBus.
//
// One thread owns it. Calls are written without waiting and replies are read as they come,
// so many calls can be in flight; all waiting is bounded by a deadline. Only the replies its
// owner waits for are read whole: signals and other replies are passed over unread as they
// stream in, and calls that come to this connection are answered at once from their header
// (UnknownMethod) so that their callers do not hang. Another program on the bus can thus
// cost it little more than the bytes it sends.
class DBusSocket {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    // Whether the reply to the call of this serial is waited for.
    using Wanted = std::function<bool(std::uint32_t replySerial)>;

    // One place to connect to; an abstract socket name is marked as such.
    struct Endpoint {
        QByteArray name;
        bool abstract = false;

        bool operator==(const Endpoint&) const = default;
    };

    // The unix endpoints of a bus address, in the order to try them; entries of other
    // transports and malformed ones are left out.
    static std::vector<Endpoint> endpoints(const QByteArray& address);

    DBusSocket() = default;
    ~DBusSocket();
    DBusSocket(const DBusSocket&) = delete;
    DBusSocket& operator=(const DBusSocket&) = delete;

    // Connects to the first endpoint that answers, authenticates and says Hello.
    bool open(const QByteArray& address, Deadline deadline);
    bool isOpen() const { return m_fd >= 0; }
    void close();
    // The bus's name for this connection, from Hello.
    const QByteArray& uniqueName() const { return m_uniqueName; }

    // The serial for the next message sent.
    std::uint32_t nextSerial();
    // Queues encoded messages and writes what the socket takes now; the rest goes out while
    // receive() waits. False when the connection has failed.
    bool send(const QByteArray& messages);
    // The next reply (a method return or an error) that is wanted, read whole; nothing when
    // the deadline passed or the connection failed (isOpen() tells which).
    std::optional<DBusMessage> receive(Deadline deadline, const Wanted& wanted);

private:
    bool connectTo(const Endpoint& endpoint);
    bool authenticate(Deadline deadline);
    bool readLine(QByteArray& line, Deadline deadline);
    bool writeAll(const QByteArray& bytes, Deadline deadline);
    bool flush();
    bool fill();
    bool wait(Deadline deadline);
    std::optional<DBusMessage> takeMessage(const Wanted& wanted);
    void passOver(std::size_t bytes);
    void answer(const DBusMessage& call);

    int m_fd = -1;
    std::uint32_t m_serial = 0;
    QByteArray m_uniqueName;
    QByteArray m_output;
    qsizetype m_outputStart = 0;
    QByteArray m_input;
    qsizetype m_inputStart = 0;
    std::size_t m_passing = 0; // bytes still to come of a message passed over
};

} // namespace kavo::atspi
