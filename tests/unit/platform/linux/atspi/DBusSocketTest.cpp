#include "Kavo/platform/linux/atspi/AtspiBus.h"
#include "Kavo/platform/linux/atspi/DBusSocket.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <csignal>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavo::atspi {

namespace {

using namespace std::chrono_literals;

DBusSocket::Deadline in(std::chrono::milliseconds time)
{
    return std::chrono::steady_clock::now() + time;
}

// A private message bus, listening where the test says.
class TestBus {
public:
    ~TestBus() { stop(); }

    bool start(const QByteArray& listen)
    {
        m_listen = listen;
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                               QStringLiteral("--address=") + QString::fromUtf8(listen)});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return false;
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(5000))
                return false;
        }
        m_address = m_daemon.readLine().trimmed();
        return !m_address.isEmpty();
    }
    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QByteArray address() const { return m_address; }

private:
    QProcess m_daemon;
    QByteArray m_listen;
    QByteArray m_address;
};

class DBusSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_bus.start("unix:path=" + socketPath()));
    }
    QByteArray socketPath() const { return QFile::encodeName(m_dir.filePath(QStringLiteral("bus"))); }

    QTemporaryDir m_dir;
    TestBus m_bus;
};

std::optional<DBusMessage> replyTo(DBusSocket& socket, std::uint32_t serial, std::chrono::milliseconds limit = 5s)
{
    return socket.receive(in(limit), [serial](std::uint32_t replySerial) { return replySerial == serial; });
}

bool none(std::uint32_t)
{
    return false;
}

std::uint32_t callBus(DBusSocket& socket, const char* method)
{
    const std::uint32_t serial = socket.nextSerial();
    QByteArray out;
    EXPECT_TRUE(DBusWire::appendMethodCall(out, serial, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", method, nullptr));
    EXPECT_TRUE(socket.send(out));
    return serial;
}

BusCall busCall(const char* method, const char* destination = "org.freedesktop.DBus")
{
    return {destination, "/org/freedesktop/DBus", "org.freedesktop.DBus", method, nullptr};
}

// Sets the accessibility bus's address for the AtspiBus of one test.
class BusAddress {
public:
    explicit BusAddress(const QByteArray& address) : m_before(qgetenv("AT_SPI_BUS_ADDRESS"))
    {
        qputenv("AT_SPI_BUS_ADDRESS", address);
    }
    ~BusAddress()
    {
        if (m_before.isEmpty())
            qunsetenv("AT_SPI_BUS_ADDRESS");
        else
            qputenv("AT_SPI_BUS_ADDRESS", m_before);
    }

private:
    QByteArray m_before;
};

// A connection that never answers, and tells when a call has come to it.
class SilentPeer {
public:
    explicit SilentPeer(const QByteArray& address)
    {
        m_connection = g_dbus_connection_new_for_address_sync(
            address.constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (m_connection)
            m_filter = g_dbus_connection_add_filter(m_connection, &SilentPeer::filter, this, nullptr);
    }
    ~SilentPeer()
    {
        if (!m_connection)
            return;
        g_dbus_connection_remove_filter(m_connection, m_filter);
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    QByteArray uniqueName() const { return m_connection ? g_dbus_connection_get_unique_name(m_connection) : ""; }
    bool waitForCall(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_for(lock, limit, [this] { return m_called; });
    }

private:
    // On GDBus's own thread; a call dropped here is never answered.
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
    {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        auto* self = static_cast<SilentPeer*>(data);
        {
            std::lock_guard lock(self->m_mutex);
            self->m_called = true;
        }
        self->m_wake.notify_all();
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* m_connection = nullptr;
    guint m_filter = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_called = false;
};

// A message of this type to the destination with one byte array of size bytes, laid out by hand
// (there is no signal writer to use).
QByteArray byteArrayMessage(DBusMessageType type, std::uint32_t serial, const QByteArray& destination, std::size_t size)
{
    QByteArray m;
    const auto pad = [&m](int to) {
        while (m.size() % to)
            m.append('\0');
    };
    const auto u32 = [&](std::uint32_t v) {
        pad(4);
        m.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto field = [&](char code, char fieldType, const QByteArray& value) {
        pad(8);
        m.append(code).append('\1').append(fieldType).append('\0');
        if (fieldType == 'g')
            m.append(char(value.size()));
        else
            u32(std::uint32_t(value.size()));
        m.append(value).append('\0');
    };
    m.append("l").append(char(type)).append('\0').append('\1');
    u32(std::uint32_t(size + 4)); // the body: the array's length, then its bytes
    u32(serial);
    u32(0);
    field(1, 'o', "/org/x/Big");
    field(2, 's', "org.x.Big");
    field(3, 's', "Bytes");
    field(6, 's', destination);
    field(8, 'g', "ay");
    const std::uint32_t fields = std::uint32_t(m.size() - 16);
    std::memcpy(m.data() + 12, &fields, 4);
    pad(8);
    u32(std::uint32_t(size));
    m.append(QByteArray(qsizetype(size), '\x5a'));
    return m;
}

// The most this process has held in memory so far, in kilobytes.
long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A bus that speaks the authentication its test scripts, then answers Hello.
class ScriptedBus {
public:
    ScriptedBus(const QByteArray& path, std::vector<QByteArray> lines) : m_lines(std::move(lines))
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listener, 1), 0);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedBus()
    {
        m_thread.join();
        ::close(m_listener);
    }

private:
    QByteArray readUntil(int fd, const QByteArray& end)
    {
        QByteArray got;
        char c;
        while (!got.endsWith(end) && ::read(fd, &c, 1) == 1)
            got.append(c);
        return got;
    }
    // Until the client has read all that was written to it (or a while has passed).
    static void awaitTaken(int fd)
    {
        const auto until = in(5s);
        int unread = 0;
        while (::ioctl(fd, SIOCOUTQ, &unread) == 0 && unread > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    void serve()
    {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        ASSERT_GE(fd, 0);
        readUntil(fd, "\r\n"); // the credentials byte and AUTH
        QByteArray answer;
        for (const QByteArray& line : m_lines) {
            // Each line in two writes, to be put together by the client.
            EXPECT_EQ(::write(fd, line.constData(), 3), 3);
            awaitTaken(fd);
            EXPECT_EQ(::write(fd, line.constData() + 3, std::size_t(line.size() - 3)), line.size() - 3);
            if (!line.startsWith("OK"))
                answer = readUntil(fd, "\r\n");
        }
        // Hello is answered whenever the client begins, so that a client that ignores a
        // refusal opens and fails the test.
        if (!answer.endsWith("BEGIN\r\n"))
            answer = readUntil(fd, "BEGIN\r\n");
        if (answer.endsWith("BEGIN\r\n")) {
            char header[DBusWire::headerSize];
            EXPECT_EQ(::read(fd, header, sizeof header), qsizetype(sizeof header));
            QByteArray hello(header, sizeof header);
            hello.resize(qsizetype(DBusWire::messageSize(header)));
            EXPECT_EQ(::read(fd, hello.data() + 16, std::size_t(hello.size() - 16)), hello.size() - 16);
            const std::optional<DBusMessage> call = DBusWire::decode(hello.constData(), std::size_t(hello.size()));
            EXPECT_TRUE(call && call->member == "Hello");
            QByteArray out;
            Variant name(g_variant_ref_sink(g_variant_new("(s)", ":1.42")));
            if (call)
                DBusWire::appendReply(out, 1, *call, nullptr, name.get());
            EXPECT_EQ(::write(fd, out.constData(), std::size_t(out.size())), out.size());
        }
        ::close(fd);
    }

    std::vector<QByteArray> m_lines;
    int m_listener = -1;
    std::thread m_thread;
};

} // namespace

TEST(DBusSocketAuthenticationTest, AcceptedWhateverTheLinesSplitAndRefusedWhenRejected)
{
    struct Case {
        const char* what;
        std::vector<QByteArray> lines;
        bool opens;
    };
    const Case cases[] = {
        {"accepted at once", {"OK 0123456789abcdef0123456789abcdef\r\n"}, true},
        {"asked for data first", {"DATA\r\n", "OK 0123456789abcdef0123456789abcdef\r\n"}, true},
        {"rejected", {"REJECTED EXTERNAL\r\n"}, false},
        {"an error", {"ERROR \"no\"\r\n"}, false},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray path = QFile::encodeName(dir.filePath(QString::number(++n)));
        ScriptedBus bus(path, c.lines);
        DBusSocket socket;
        EXPECT_EQ(socket.open("unix:path=" + path, in(5s)), c.opens);
        EXPECT_EQ(socket.uniqueName(), c.opens ? ":1.42" : "");
    }
}

TEST(DBusSocketAddressTest, EndpointsInTheOrderGiven)
{
    using E = DBusSocket::Endpoint;
    struct Case {
        const char* address;
        std::vector<E> endpoints;
    };
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", {E {"/run/user/1000/bus", false}}},
        {"unix:abstract=/tmp/dbus-XyZ,guid=0123abcd", {E {"/tmp/dbus-XyZ", true}}},
        {"tcp:host=localhost,port=1;unix:path=/tmp/a%20b%2c%3Bc", {E {"/tmp/a b,;c", false}}},
        {"unix:path=/a;unix:abstract=b", {E {"/a", false}, E {"b", true}}},
        {"unix:path=/broken%2", {}},
        {"unix:path=/broken%zz;unix:path=/good", {E {"/good", false}}},
        {"unix:path=/a,abstract=/b", {}},
        {"unix:runtime=yes", {}},
        {"unix:path=", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(DBusSocket::endpoints(c.address), c.endpoints);
    }
}

TEST_F(DBusSocketTest, OpensPathAndAbstractAddressesTryingEntriesInTurn)
{
    TestBus abstractBus;
    const QByteArray abstractName = "kavo-test-" + QByteArray::number(qint64(getpid())) + "-" + QByteArray::number(qint64(std::rand()));
    ASSERT_TRUE(abstractBus.start("unix:abstract=" + abstractName));
    for (const QByteArray& address :
         {m_bus.address(), "unix:path=" + socketPath() + ".missing;" + m_bus.address(), abstractBus.address()}) {
        SCOPED_TRACE(address.constData());
        DBusSocket socket;
        ASSERT_TRUE(socket.open(address, in(5s)));
        EXPECT_TRUE(socket.uniqueName().startsWith(":")) << socket.uniqueName().constData();
        const std::optional<DBusMessage> id = replyTo(socket, callBus(socket, "GetId"));
        ASSERT_TRUE(id);
        ASSERT_EQ(id->signature, "s");
        const gchar* text = nullptr;
        g_variant_get(id->body.get(), "(&s)", &text);
        EXPECT_EQ(std::strlen(text), 32u);
    }
    DBusSocket socket;
    EXPECT_FALSE(socket.open("unix:path=" + socketPath() + ".missing", in(1s)));
    EXPECT_FALSE(socket.isOpen());
}

TEST_F(DBusSocketTest, CallsToThisConnectionAreAnsweredAtOnce)
{
    DBusSocket caller;
    DBusSocket callee;
    ASSERT_TRUE(caller.open(m_bus.address(), in(5s)));
    ASSERT_TRUE(callee.open(m_bus.address(), in(5s)));
    struct Case {
        const char* interface;
        const char* member;
        DBusMessageType answer;
    };
    for (const Case& c : {Case {"org.a11y.atspi.Accessible", "GetRole", DBusMessageType::error},
                          Case {"org.freedesktop.DBus.Peer", "Ping", DBusMessageType::methodReturn}}) {
        SCOPED_TRACE(c.member);
        const std::uint32_t serial = caller.nextSerial();
        QByteArray out;
        ASSERT_TRUE(DBusWire::appendMethodCall(out, serial, callee.uniqueName().constData(), "/org/a11y/atspi/accessible/root",
                                               c.interface, c.member, nullptr));
        ASSERT_TRUE(caller.send(out));
        // The callee hands its owner no call (nor the bus's signals); it answers while it waits.
        std::optional<DBusMessage> reply;
        for (int turn = 0; turn < 100 && !reply; ++turn) {
            EXPECT_FALSE(callee.receive(in(50ms), none));
            reply = replyTo(caller, serial, 50ms);
        }
        EXPECT_TRUE(callee.isOpen());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->type, c.answer);
        if (c.answer == DBusMessageType::error) {
            EXPECT_EQ(reply->errorName, "org.freedesktop.DBus.Error.UnknownMethod");
        }
    }
}

TEST_F(DBusSocketTest, LargeSignalsAndCallsOfOthersArePassedOverUnread)
{
    DBusSocket receiver;
    ASSERT_TRUE(receiver.open(m_bus.address(), in(5s)));
    int names[2];
    ASSERT_EQ(::pipe(names), 0);
    // The other program: its own process, so that its 128 MiB do not count as ours.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(names[0]);
        DBusSocket sender;
        if (!sender.open(m_bus.address(), in(30s)))
            ::_exit(1);
        const QByteArray name = sender.uniqueName() + '\n';
        if (::write(names[1], name.constData(), std::size_t(name.size())) != name.size())
            ::_exit(1);
        constexpr std::size_t size = std::size_t(64) << 20;
        sender.send(byteArrayMessage(DBusMessageType::signal, sender.nextSerial(), receiver.uniqueName(), size)
                    + byteArrayMessage(DBusMessageType::methodCall, sender.nextSerial(), receiver.uniqueName(), size));
        // Writes the rest and answers the receiver's call, after both, until it is stopped.
        while (sender.isOpen())
            sender.receive(in(60s), none);
        ::_exit(0);
    }
    ::close(names[1]);
    QByteArray senderName;
    char c;
    while (::read(names[0], &c, 1) == 1 && c != '\n')
        senderName.append(c);
    ::close(names[0]);
    ASSERT_TRUE(senderName.startsWith(':'));

    const long before = peakKilobytes();
    // The sender answers this call after the two it sent before, and the bus keeps their order.
    const std::uint32_t serial = receiver.nextSerial();
    QByteArray call;
    ASSERT_TRUE(DBusWire::appendMethodCall(call, serial, senderName.constData(), "/a", "org.x.Y", "Z", nullptr));
    ASSERT_TRUE(receiver.send(call));
    const std::optional<DBusMessage> reply = replyTo(receiver, serial, 120s);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->errorName, "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_TRUE(receiver.isOpen());
    // Neither message was held whole, let alone decoded.
    EXPECT_LT(peakKilobytes() - before, 32 * 1024);
}

TEST_F(DBusSocketTest, RoundsOfManyCallsGetEveryReplyInCallOrder)
{
    BusAddress address(m_bus.address());
    AtspiBus bus(5s);
    std::vector<BusReply> replies;
    long rounds = 0;
    bus.run([&] {
        std::vector<BusCall> calls;
        for (int i = 0; i < 1000; ++i)
            calls.push_back(busCall(i % 2 ? "ListNames" : "GetId"));
        calls.push_back(busCall("GetNameOwner"));
        calls.back().parameters = g_variant_new("(s)", "org.freedesktop.DBus");
        calls.push_back(busCall("GetId", "org.kavo.NobodyOwnsThis"));
        calls.push_back(busCall("NoSuchMethod"));
        calls.push_back({"org.freedesktop.DBus", "not a path", "org.freedesktop.DBus", "GetId", nullptr});
        replies = bus.callAll(std::move(calls));
        rounds = bus.roundsSent();
    });
    ASSERT_EQ(replies.size(), 1004u);
    EXPECT_EQ(rounds, 1);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(replies[std::size_t(i)].ok()) << i;
        EXPECT_STREQ(g_variant_get_type_string(replies[std::size_t(i)].value.get()), i % 2 ? "(as)" : "(s)") << i;
    }
    ASSERT_TRUE(replies[1000].ok());
    EXPECT_STREQ(g_variant_get_type_string(replies[1000].value.get()), "(s)");
    EXPECT_EQ(replies[1001].error, AXError::invalidElement);
    EXPECT_EQ(replies[1002].error, AXError::attributeUnsupported);
    EXPECT_EQ(replies[1003].error, AXError::illegalArgument);
}

TEST_F(DBusSocketTest, UnansweredCallsCannotCompleteAndTheirLateRepliesAreDropped)
{
    BusAddress address(m_bus.address());
    DBusSocket silent; // answers only when it is read
    ASSERT_TRUE(silent.open(m_bus.address(), in(5s)));
    AtspiBus bus(200ms);
    std::vector<BusReply> first;
    bus.run([&] {
        first = bus.callAll({busCall("GetId"), BusCall {silent.uniqueName(), "/a", "org.x.Y", "Z", nullptr}});
    });
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(first[0].ok());
    EXPECT_EQ(first[1].error, AXError::cannotComplete);

    EXPECT_FALSE(silent.receive(in(300ms), none)); // its UnknownMethod answer goes out now, too late
    BusReply next;
    bus.run([&] { next = bus.call(busCall("GetId")); });
    ASSERT_TRUE(next.ok()) << toString(next.error).toStdString();
    EXPECT_STREQ(g_variant_get_type_string(next.value.get()), "(s)");
}

TEST_F(DBusSocketTest, ABusThatDiesFailsTheRoundAndIsReopenedWhenBack)
{
    BusAddress address(m_bus.address());
    SilentPeer silent(m_bus.address());
    ASSERT_FALSE(silent.uniqueName().isEmpty());
    AtspiBus bus(60s);
    std::vector<BusReply> replies;
    std::thread round([&] {
        bus.run([&] { replies = bus.callAll({busCall("GetId"), BusCall {silent.uniqueName(), "/a", "org.x.Y", "Z", nullptr}}); });
    });
    // The bus routes calls in order: once the second arrives, the first's reply is on its way.
    EXPECT_TRUE(silent.waitForCall(60s));
    m_bus.stop();
    round.join(); // long before the minute is up
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].ok());
    EXPECT_EQ(replies[1].error, AXError::cannotComplete);

    bool open = true;
    BusReply whileDown;
    bus.run([&] {
        whileDown = bus.call(busCall("GetId"));
        open = bus.connection() != nullptr;
    });
    EXPECT_EQ(whileDown.error, AXError::cannotComplete);
    EXPECT_FALSE(open);

    ASSERT_TRUE(m_bus.start("unix:path=" + socketPath()));
    BusAddress restarted(m_bus.address());
    BusReply afterwards;
    bus.run([&] { afterwards = bus.call(busCall("GetId")); });
    EXPECT_TRUE(afterwards.ok()) << toString(afterwards.error).toStdString();
}

} // namespace kavo::atspi
