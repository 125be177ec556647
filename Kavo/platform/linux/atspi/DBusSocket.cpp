#include "Kavo/platform/linux/atspi/DBusSocket.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavo::atspi {

namespace {

constexpr qsizetype readChunk = 64 * 1024;
constexpr qsizetype maxAuthLine = 16 * 1024;
constexpr int maxAuthExchanges = 8;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An address value with its %-escapes decoded; nothing when an escape is broken.
std::optional<QByteArray> unescape(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out.append(value[i]);
            continue;
        }
        if (i + 2 >= value.size())
            return std::nullopt;
        const int high = hexDigit(value[i + 1]);
        const int low = hexDigit(value[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.append(char(high * 16 + low));
        i += 2;
    }
    return out;
}

int millisecondsUntil(DBusSocket::Deadline deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

QByteArray hexOfUid()
{
    const QByteArray decimal = QByteArray::number(qulonglong(getuid()));
    return decimal.toHex();
}

} // namespace

std::vector<DBusSocket::Endpoint> DBusSocket::endpoints(const QByteArray& address)
{
    std::vector<Endpoint> found;
    for (const QByteArray& entry : address.split(';')) {
        const qsizetype colon = entry.indexOf(':');
        if (colon < 0 || entry.left(colon) != "unix")
            continue;
        std::optional<Endpoint> endpoint;
        bool valid = true;
        for (const QByteArray& pair : entry.mid(colon + 1).split(',')) {
            const qsizetype equals = pair.indexOf('=');
            if (equals <= 0)
                continue;
            const QByteArray key = pair.left(equals);
            if (key != "path" && key != "abstract")
                continue; // guid and the like say nothing about where to connect
            const std::optional<QByteArray> value = unescape(pair.mid(equals + 1));
            if (!value || value->isEmpty() || endpoint) {
                valid = false;
                break;
            }
            endpoint = Endpoint {*value, key == "abstract"};
        }
        if (valid && endpoint)
            found.push_back(*endpoint);
    }
    return found;
}

DBusSocket::~DBusSocket()
{
    close();
}

void DBusSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_uniqueName.clear();
    m_output.clear();
    m_outputStart = 0;
    m_input.clear();
    m_inputStart = 0;
    m_passing = 0;
}

std::uint32_t DBusSocket::nextSerial()
{
    if (++m_serial == 0) // zero is no serial
        ++m_serial;
    return m_serial;
}

bool DBusSocket::open(const QByteArray& address, Deadline deadline)
{
    close();
    for (const Endpoint& endpoint : endpoints(address)) {
        if (connectTo(endpoint) && authenticate(deadline))
            return true;
        close();
    }
    return false;
}

bool DBusSocket::connectTo(const Endpoint& endpoint)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::size_t(endpoint.name.size());
    if (length + 1 > sizeof(address.sun_path))
        return false;
    char* at = address.sun_path + (endpoint.abstract ? 1 : 0);
    std::memcpy(at, endpoint.name.constData(), length);
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + length + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return false;
    int result;
    do {
        result = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), size);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

bool DBusSocket::authenticate(Deadline deadline)
{
    // The credentials byte, then the EXTERNAL mechanism with our uid as its initial response.
    if (!writeAll(QByteArray(1, '\0') + "AUTH EXTERNAL " + hexOfUid() + "\r\n", deadline))
        return false;
    bool accepted = false;
    for (int exchange = 0; exchange < maxAuthExchanges && !accepted; ++exchange) {
        QByteArray line;
        if (!readLine(line, deadline))
            return false;
        if (line.startsWith("OK"))
            accepted = true;
        else if (line == "DATA" || line.startsWith("DATA "))
            // The server asks again for what was sent with AUTH; the answer stays empty.
            (void)writeAll("DATA\r\n", deadline);
        else
            return false; // REJECTED, ERROR or nonsense
    }
    if (!accepted)
        return false;
    const std::uint32_t hello = nextSerial();
    QByteArray out = "BEGIN\r\n";
    DBusWire::appendMethodCall(out, hello, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "Hello", nullptr);
    if (!writeAll(out, deadline))
        return false;
    {
        std::optional<DBusMessage> reply = receive(deadline, [hello](std::uint32_t serial) { return serial == hello; });
        if (!reply)
            return false;
        if (reply->type != DBusMessageType::methodReturn || !g_variant_is_of_type(reply->body.get(), G_VARIANT_TYPE("(s)")))
            return false;
        const gchar* name = nullptr;
        g_variant_get(reply->body.get(), "(&s)", &name);
        m_uniqueName = name;
        return true;
    }
}

bool DBusSocket::readLine(QByteArray& line, Deadline deadline)
{
    for (;;) {
        const qsizetype end = m_input.indexOf("\r\n", m_inputStart);
        if (end >= 0) {
            line = m_input.mid(m_inputStart, end - m_inputStart);
            m_inputStart = end + 2;
            return true;
        }
        if (m_input.size() - m_inputStart > maxAuthLine || !wait(deadline) || !fill())
            return false;
    }
}

bool DBusSocket::writeAll(const QByteArray& bytes, Deadline deadline)
{
    if (!send(bytes))
        return false;
    while (m_outputStart < m_output.size()) {
        pollfd p {m_fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !flush())
            return false;
    }
    return true;
}

bool DBusSocket::send(const QByteArray& messages)
{
    if (!isOpen())
        return false;
    m_output.append(messages);
    return flush();
}

bool DBusSocket::flush()
{
    while (m_outputStart < m_output.size()) {
        const ssize_t written = ::send(m_fd, m_output.constData() + m_outputStart,
                                       std::size_t(m_output.size() - m_outputStart), MSG_NOSIGNAL);
        if (written > 0) {
            m_outputStart += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        close();
        return false;
    }
    m_output.clear();
    m_outputStart = 0;
    return true;
}

bool DBusSocket::fill()
{
    if (m_inputStart > 0 && m_inputStart >= m_input.size() / 2) {
        m_input.remove(0, m_inputStart);
        m_inputStart = 0;
    }
    const qsizetype had = m_input.size();
    m_input.resize(had + readChunk);
    ssize_t got;
    do {
        got = ::recv(m_fd, m_input.data() + had, std::size_t(readChunk), 0);
    } while (got < 0 && errno == EINTR);
    m_input.resize(had + (got > 0 ? got : 0));
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
        return true;
    close(); // the bus went away
    return false;
}

bool DBusSocket::wait(Deadline deadline)
{
    for (;;) {
        if (!isOpen())
            return false;
        const bool writing = m_outputStart < m_output.size();
        pollfd p {m_fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            close();
            return false;
        }
        if (ready == 0)
            return false;
        if ((p.revents & POLLOUT) && !flush())
            return false;
        if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
            return true;
    }
}

std::optional<DBusMessage> DBusSocket::receive(Deadline deadline, const Wanted& wanted)
{
    for (;;) {
        if (std::optional<DBusMessage> message = takeMessage(wanted))
            return message;
        if (!isOpen() || !flush() || !wait(deadline) || !fill())
            return std::nullopt;
    }
}

void DBusSocket::passOver(std::size_t bytes)
{
    const std::size_t here = std::min(bytes, std::size_t(m_input.size() - m_inputStart));
    m_inputStart += qsizetype(here);
    m_passing = bytes - here;
}

std::optional<DBusMessage> DBusSocket::takeMessage(const Wanted& wanted)
{
    while (isOpen()) {
        if (m_passing > 0) {
            passOver(m_passing);
            if (m_passing > 0)
                return std::nullopt; // the rest is still to come
        }
        const std::size_t available = std::size_t(m_input.size() - m_inputStart);
        if (available < DBusWire::headerSize)
            return std::nullopt;
        const char* start = m_input.constData() + m_inputStart;
        const std::size_t size = DBusWire::messageSize(start);
        if (size == 0) { // no way to find the next message: the stream is lost
            close();
            return std::nullopt;
        }
        // Whether to read the body is decided on the header alone.
        if (available < DBusWire::bodyOffset(start))
            return std::nullopt;
        std::optional<DBusMessage> message = DBusWire::decodeHeader(start, available);
        const bool reply = message
            && (message->type == DBusMessageType::methodReturn || message->type == DBusMessageType::error);
        if (!reply || !wanted(message->replySerial)) {
            if (message && message->type == DBusMessageType::methodCall)
                answer(*message);
            passOver(size); // malformed ones too: their calls time out
            continue;
        }
        if (available < size)
            return std::nullopt;
        const bool whole = DBusWire::decodeBody(start, size, *message);
        m_inputStart += qsizetype(size);
        if (whole)
            return message;
    }
    return std::nullopt;
}

void DBusSocket::answer(const DBusMessage& call)
{
    if (call.flags & DBusWire::noReplyExpected)
        return;
    QByteArray out;
    if (call.interface == "org.freedesktop.DBus.Peer" && call.member == "Ping") {
        DBusWire::appendReply(out, nextSerial(), call, nullptr, nullptr);
    } else {
        const QByteArray text = "Method \"" + call.member + "\" with signature \"" + call.signature + "\" on interface \""
            + call.interface + "\" doesn't exist";
        GVariant* body = g_variant_ref_sink(g_variant_new("(s)", text.constData()));
        DBusWire::appendReply(out, nextSerial(), call, "org.freedesktop.DBus.Error.UnknownMethod", body);
        g_variant_unref(body);
    }
    m_output.append(out);
}

} // namespace kavo::atspi
