// Reads a window of about 4,000 accessible elements (the fixture application's crowded
// window) the way the outline walk does: depth first, the walk's 14 attributes and the action
// names of every element, at most 4,000 elements. Once with one batch request per element,
// once with one request per attribute, and prints the time, the bus calls and the rounds of
// calls sent together (each round costs one wait for the application) of each.
//
// Then it sets three D-Bus clients side by side on the same bus: Kavo's own (DBusSocket through
// AtspiBus), GDBus and sd-bus. Each sends the calls of the second batch walk again in the
// walk's own rounds (all calls of a round in flight, then the next round), 1,000 at a time and
// the first 1,000 of them one after another, and prints the wall time and this process's CPU
// time per call.
// Last, each client meets another program (a child process) that sends its connection a signal
// and a call with a 64 MiB byte array each: the time until a call sent after them is answered,
// and the peak memory they cost.
//
//   scripts/desktop run -- build/release/bench/accessibility_benchmark [elements]   (default 4000)

#include "BenchmarkStatistics.h"
#include "Kavo/control/OutlineWalk.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/atspi/AtspiBus.h"
#include "Kavo/platform/linux/atspi/DBusSocket.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/FixtureApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QFile>

#include <gio/gio.h>
#include <systemd/sd-bus.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace kavo;

namespace {

// What the outline walk reads of every element, with the naming attributes it asks for when
// nothing before them names an element.
const QStringList walkAttributes =
    OutlineWalk::walkAttributes() + QStringList {QStringLiteral("AXPlaceholderValue"), QStringLiteral("AXHelp")};

// CPU time: of this process in microseconds, and of another one from /proc in milliseconds.
qint64 ownCpuUs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

qint64 processCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

struct Walk {
    int elements = 0;
    qint64 milliseconds = 0;
    long calls = 0;
    long rounds = 0;
    qint64 ownCpu = 0;
    qint64 applicationCpu = 0;
};

Walk walk(AtspiAccessibility& ax, const AXElement& window, bool batch, qint64 applicationPid)
{
    Walk result;
    const qint64 ownBefore = ownCpuUs();
    const qint64 applicationBefore = processCpuMs(applicationPid);
    const long callsBefore = ax.callsSent();
    const long roundsBefore = ax.roundsSent();
    QElapsedTimer timer;
    timer.start();
    std::function<void(const AXElement&, int)> visit = [&](const AXElement& element, int depth) {
        if (result.elements >= 4000 || depth >= 60)
            return;
        ++result.elements;
        std::optional<QList<AXElement>> children;
        if (batch) {
            const auto values = ax.copyMultipleAttributeValues(element, walkAttributes);
            if (values.ok())
                children = values.value.value(walkAttributes.indexOf(QStringLiteral("AXChildren"))).elements();
        } else {
            for (const QString& name : walkAttributes) {
                const auto value = ax.copyAttributeValue(element, name);
                if (name == u"AXChildren" && value.ok())
                    children = value.value.elements();
            }
        }
        ax.copyActionNames(element);
        for (const AXElement& child : children.value_or(QList<AXElement>()))
            visit(child, depth + 1);
    };
    visit(window, 0);
    result.milliseconds = timer.elapsed();
    result.calls = ax.callsSent() - callsBefore;
    result.rounds = ax.roundsSent() - roundsBefore;
    result.ownCpu = (ownCpuUs() - ownBefore) / 1000;
    result.applicationCpu = processCpuMs(applicationPid) - applicationBefore;
    return result;
}


// --- three clients on the same bus ---------------------------------------------------------

using SentCalls = std::vector<atspi::AtspiBus::SentCall>;
using Rounds = std::vector<std::vector<const atspi::AtspiBus::SentCall*>>;

Rounds roundsOf(const SentCalls& calls)
{
    Rounds rounds;
    long current = -1;
    for (const auto& call : calls) {
        if (rounds.empty() || call.round != current) {
            rounds.emplace_back();
            current = call.round;
        }
        rounds.back().push_back(&call);
    }
    return rounds;
}

// One client: sends a round's calls, all in flight, and returns when every reply is in (as a
// value the reader can use); false when a call got no reply.
using RoundSender = std::function<bool(const std::vector<const atspi::AtspiBus::SentCall*>&)>;

struct PerCall {
    double wallUs = 0;
    double cpuUs = 0;
};

struct ClientFigures {
    PerCall walkRounds; // the walk's own rounds
    PerCall wideRounds; // the same calls 1,000 at a time
    PerCall alone;      // one call after another
    bool ok = true;
};

// Medians over a few repetitions, so that a moment of load elsewhere does not make the figure.
ClientFigures measureClient(const RoundSender& send, const Rounds& walkRounds, const SentCalls& calls)
{
    constexpr int repetitions = 5;
    constexpr std::size_t wide = 1000;
    constexpr std::size_t aloneCalls = 1000;
    Rounds wideRounds;
    Rounds single;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i % wide == 0)
            wideRounds.emplace_back();
        wideRounds.back().push_back(&calls[i]);
        if (i < aloneCalls)
            single.push_back({&calls[i]});
    }
    ClientFigures figures;
    const auto perCall = [&](const Rounds& rounds) {
        std::vector<double> wall, cpu;
        std::size_t n = 0;
        for (const auto& round : rounds)
            n += round.size();
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            const auto start = std::chrono::steady_clock::now();
            const qint64 cpuStart = ownCpuUs();
            for (const auto& round : rounds)
                figures.ok = send(round) && figures.ok;
            wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count()
                           / double(n));
            cpu.push_back(double(ownCpuUs() - cpuStart) / double(n));
        }
        return PerCall {bench::median(wall), bench::median(cpu)};
    };
    figures.walkRounds = perCall(walkRounds);
    figures.wideRounds = perCall(wideRounds);
    figures.alone = perCall(single);
    return figures;
}

QByteArray accessibilityBusAddress()
{
    const QByteArray fromEnvironment = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session)
        return {};
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  nullptr);
    g_object_unref(session);
    if (!reply)
        return {};
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    QByteArray result(address);
    g_variant_unref(reply);
    return result;
}

// GDBus: calls in flight on a connection of its own, replies taken on a private main context.
class GDBusClient {
public:
    explicit GDBusClient(const QByteArray& address)
    {
        g_main_context_push_thread_default(m_context);
        m_connection = g_dbus_connection_new_for_address_sync(
            address.constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~GDBusClient()
    {
        if (m_connection)
            g_object_unref(m_connection);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    bool isOpen() const { return m_connection != nullptr; }
    QByteArray uniqueName() const { return m_connection ? g_dbus_connection_get_unique_name(m_connection) : ""; }

    // One call, waited for; true when it was answered, an error reply included.
    bool callOnce(const QByteArray& destination, int timeoutMs)
    {
        GError* error = nullptr;
        GVariant* value = g_dbus_connection_call_sync(m_connection, destination.constData(), "/a", "org.x.Y", "Z",
                                                      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
        const bool answered = value || (error && g_dbus_error_is_remote_error(error)
                                        && !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY));
        if (value)
            g_variant_unref(value);
        g_clear_error(&error);
        return answered;
    }

    bool send(const std::vector<const atspi::AtspiBus::SentCall*>& round)
    {
        struct Pending {
            GDBusClient* self;
            std::size_t* left;
            bool* ok;
        };
        std::size_t left = round.size();
        bool ok = true;
        std::vector<Pending> pending(round.size(), Pending {this, &left, &ok});
        for (std::size_t i = 0; i < round.size(); ++i) {
            const auto& call = *round[i];
            g_dbus_connection_call(
                m_connection, call.destination.constData(), call.path.constData(), call.interface, call.method,
                call.parameters.get(), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 25000, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* p = static_cast<Pending*>(data);
                    GError* error = nullptr;
                    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                    if (value)
                        g_variant_unref(value);
                    else if (!g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
                        *p->ok = false; // an error reply is a reply; a timeout is none
                    g_clear_error(&error);
                    --*p->left;
                },
                &pending[i]);
        }
        while (left > 0)
            g_main_context_iteration(m_context, TRUE);
        return ok;
    }

private:
    GMainContext* m_context = g_main_context_new();
    GDBusConnection* m_connection = nullptr;
};

// sd-bus: the same, with each reply read into a value as Kavo's own client delivers it (or
// left unread, for what the library alone costs).
class SdBusClient {
public:
    explicit SdBusClient(const QByteArray& address)
    {
        if (sd_bus_new(&m_bus) < 0)
            return;
        if (sd_bus_set_address(m_bus, address.constData()) < 0 || sd_bus_set_bus_client(m_bus, 1) < 0
            || sd_bus_start(m_bus) < 0)
            m_bus = sd_bus_flush_close_unref(m_bus);
    }
    ~SdBusClient()
    {
        if (m_bus)
            sd_bus_flush_close_unref(m_bus);
    }
    bool isOpen() const { return m_bus != nullptr; }
    void setReadReplies(bool read) { m_readReplies = read; }
    QByteArray uniqueName() const
    {
        const char* name = nullptr;
        return m_bus && sd_bus_get_unique_name(m_bus, &name) >= 0 ? QByteArray(name) : QByteArray();
    }

    // One call, waited for; true when it was answered, an error reply included.
    bool callOnce(const QByteArray& destination, std::uint64_t timeoutUs)
    {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_message_new_method_call(m_bus, &call, destination.constData(), "/a", "org.x.Y", "Z") < 0)
            return false;
        const int result = sd_bus_call(m_bus, call, timeoutUs, &error, &reply);
        const bool answered = result >= 0
            || (sd_bus_error_is_set(&error) && !sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.NoReply")
                && !sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.Timeout"));
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        return answered;
    }

    bool send(const std::vector<const atspi::AtspiBus::SentCall*>& round)
    {
        struct Pending {
            SdBusClient* self;
            std::size_t* left;
            bool* ok;
        };
        std::size_t left = round.size();
        bool ok = true;
        std::vector<Pending> pending(round.size(), Pending {this, &left, &ok});
        std::vector<sd_bus_slot*> slots;
        slots.reserve(round.size());
        for (std::size_t i = 0; i < round.size(); ++i) {
            const auto& call = *round[i];
            sd_bus_message* message = nullptr;
            if (sd_bus_message_new_method_call(m_bus, &message, call.destination.constData(), call.path.constData(),
                                               call.interface, call.method)
                    < 0
                || sd_bus_message_set_auto_start(message, 0) < 0 || !appendBody(message, call.parameters.get())) {
                sd_bus_message_unref(message);
                --left;
                ok = false;
                continue;
            }
            sd_bus_slot* slot = nullptr;
            const int sent = sd_bus_call_async(
                m_bus, &slot, message,
                [](sd_bus_message* reply, void* data, sd_bus_error*) -> int {
                    auto* p = static_cast<Pending*>(data);
                    if (sd_bus_message_is_method_error(reply, nullptr)) {
                        const sd_bus_error* error = sd_bus_message_get_error(reply);
                        if (!error || std::strcmp(error->name, "org.freedesktop.DBus.Error.UnknownMethod") != 0)
                            *p->ok = false;
                    } else if (p->self->m_readReplies) {
                        GVariant* value = readBody(reply);
                        if (value)
                            g_variant_unref(value);
                        else
                            *p->ok = false;
                    }
                    --*p->left;
                    return 0;
                },
                &pending[i], 25000000);
            sd_bus_message_unref(message);
            if (sent < 0) {
                --left;
                ok = false;
            } else {
                slots.push_back(slot);
            }
        }
        while (left > 0) {
            const int processed = sd_bus_process(m_bus, nullptr);
            if (processed < 0)
                return false;
            if (processed == 0 && sd_bus_wait(m_bus, UINT64_MAX) < 0)
                return false;
        }
        for (sd_bus_slot* slot : slots)
            sd_bus_slot_unref(slot);
        return ok;
    }

private:
    static bool appendValue(sd_bus_message* m, GVariant* value)
    {
        const char type = g_variant_get_type_string(value)[0];
        switch (g_variant_classify(value)) {
        case G_VARIANT_CLASS_BYTE: {
            const std::uint8_t v = g_variant_get_byte(value);
            return sd_bus_message_append_basic(m, 'y', &v) >= 0;
        }
        case G_VARIANT_CLASS_BOOLEAN: {
            const int v = g_variant_get_boolean(value);
            return sd_bus_message_append_basic(m, 'b', &v) >= 0;
        }
        case G_VARIANT_CLASS_INT16:
        case G_VARIANT_CLASS_UINT16:
        case G_VARIANT_CLASS_INT32:
        case G_VARIANT_CLASS_UINT32:
        case G_VARIANT_CLASS_INT64:
        case G_VARIANT_CLASS_UINT64:
        case G_VARIANT_CLASS_DOUBLE:
            // A fixed-size basic value is stored in GVariant as it is sent.
            return sd_bus_message_append_basic(m, type, g_variant_get_data(value)) >= 0;
        case G_VARIANT_CLASS_STRING:
        case G_VARIANT_CLASS_OBJECT_PATH:
        case G_VARIANT_CLASS_SIGNATURE:
            return sd_bus_message_append_basic(m, type, g_variant_get_string(value, nullptr)) >= 0;
        case G_VARIANT_CLASS_VARIANT: {
            GVariant* inner = g_variant_get_variant(value);
            const bool ok = sd_bus_message_open_container(m, 'v', g_variant_get_type_string(inner)) >= 0
                && appendValue(m, inner) && sd_bus_message_close_container(m) >= 0;
            g_variant_unref(inner);
            return ok;
        }
        case G_VARIANT_CLASS_ARRAY:
        case G_VARIANT_CLASS_TUPLE:
        case G_VARIANT_CLASS_DICT_ENTRY: {
            const std::string typeString = g_variant_get_type_string(value);
            const bool array = type == 'a';
            const std::string contents = array ? typeString.substr(1) : typeString.substr(1, typeString.size() - 2);
            if (sd_bus_message_open_container(m, array ? 'a' : type == '(' ? 'r' : 'e', contents.c_str()) < 0)
                return false;
            for (gsize i = 0, n = g_variant_n_children(value); i < n; ++i) {
                GVariant* child = g_variant_get_child_value(value, i);
                const bool ok = appendValue(m, child);
                g_variant_unref(child);
                if (!ok)
                    return false;
            }
            return sd_bus_message_close_container(m) >= 0;
        }
        default:
            return false;
        }
    }

    static bool appendBody(sd_bus_message* m, GVariant* body)
    {
        for (gsize i = 0, n = body ? g_variant_n_children(body) : 0; i < n; ++i) {
            GVariant* child = g_variant_get_child_value(body, i);
            const bool ok = appendValue(m, child);
            g_variant_unref(child);
            if (!ok)
                return false;
        }
        return true;
    }

    // The values of the container the message stands in, as floating references; false on a
    // read error.
    static bool readValues(sd_bus_message* m, std::vector<GVariant*>& values)
    {
        for (;;) {
            char type = 0;
            const char* contents = nullptr;
            const int more = sd_bus_message_peek_type(m, &type, &contents);
            if (more < 0)
                return false;
            if (more == 0)
                return true;
            GVariant* value = readValue(m, type, contents);
            if (!value)
                return false;
            values.push_back(value);
        }
    }

    static GVariant* readValue(sd_bus_message* m, char type, const char* contents)
    {
        union {
            std::uint8_t y;
            int b;
            std::int16_t n;
            std::uint16_t q;
            std::int32_t i;
            std::uint32_t u;
            std::int64_t x;
            std::uint64_t t;
            double d;
            const char* s;
        } v {};
        switch (type) {
        case 'y': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_byte(v.y) : nullptr;
        case 'b': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_boolean(v.b) : nullptr;
        case 'n': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_int16(v.n) : nullptr;
        case 'q': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_uint16(v.q) : nullptr;
        case 'i': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_int32(v.i) : nullptr;
        case 'u': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_uint32(v.u) : nullptr;
        case 'x': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_int64(v.x) : nullptr;
        case 't': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_uint64(v.t) : nullptr;
        case 'd': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_double(v.d) : nullptr;
        case 's': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_string(v.s) : nullptr;
        case 'o': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_object_path(v.s) : nullptr;
        case 'g': return sd_bus_message_read_basic(m, type, &v) > 0 ? g_variant_new_signature(v.s) : nullptr;
        default: break;
        }
        if (sd_bus_message_enter_container(m, type, contents) <= 0)
            return nullptr;
        std::vector<GVariant*> children;
        const bool ok = readValues(m, children) && sd_bus_message_exit_container(m) >= 0;
        GVariant* result = nullptr;
        if (ok) {
            if (type == 'v' && children.size() == 1) {
                result = g_variant_new_variant(children[0]);
            } else if (type == 'a') {
                GVariantType* element = g_variant_type_new(contents);
                result = g_variant_new_array(element, children.data(), children.size());
                g_variant_type_free(element);
            } else if (type == 'r') {
                result = g_variant_new_tuple(children.data(), children.size());
            } else if (type == 'e' && children.size() == 2) {
                result = g_variant_new_dict_entry(children[0], children[1]);
            }
        }
        if (!result) {
            for (GVariant* child : children)
                g_variant_unref(g_variant_ref_sink(child));
        }
        return result;
    }

    static GVariant* readBody(sd_bus_message* m)
    {
        std::vector<GVariant*> values;
        if (!readValues(m, values)) {
            for (GVariant* value : values)
                g_variant_unref(g_variant_ref_sink(value));
            return nullptr;
        }
        return g_variant_ref_sink(g_variant_new_tuple(values.data(), values.size()));
    }

    sd_bus* m_bus = nullptr;
    bool m_readReplies = true;
};

void compareClients(const SentCalls& calls)
{
    const Rounds rounds = roundsOf(calls);
    const QByteArray address = accessibilityBusAddress();
    std::printf("\nD-Bus clients: the %zu calls of the second walk in its %zu rounds, the same 1,000 at a time, "
                "and 1,000 of them alone; microseconds per call, wall and this process's CPU\n",
                calls.size(), rounds.size());
    std::printf("%-26s %18s %18s %18s\n", "client", "walk rounds", "1,000 in flight", "alone");
    const auto print = [](const char* name, const ClientFigures& f, const ClientFigures* ours) {
        std::printf("%-26s %8.1f %9.1f %8.1f %9.1f %8.1f %9.1f", name, f.walkRounds.wallUs, f.walkRounds.cpuUs,
                    f.wideRounds.wallUs, f.wideRounds.cpuUs, f.alone.wallUs, f.alone.cpuUs);
        if (ours)
            std::printf("   cpu vs ours: %.2fx, %.2fx, %.2fx", f.walkRounds.cpuUs / ours->walkRounds.cpuUs,
                        f.wideRounds.cpuUs / ours->wideRounds.cpuUs, f.alone.cpuUs / ours->alone.cpuUs);
        std::printf("%s\n", f.ok ? "" : "   (some calls failed)");
    };

    ClientFigures ours;
    {
        atspi::AtspiBus bus(std::chrono::milliseconds(25000));
        bus.run([&] {
            ours = measureClient(
                [&](const std::vector<const atspi::AtspiBus::SentCall*>& round) {
                    std::vector<atspi::BusCall> batch;
                    batch.reserve(round.size());
                    for (const auto* call : round)
                        batch.push_back(call->again());
                    bool ok = true;
                    for (const atspi::BusReply& reply : bus.callAll(std::move(batch)))
                        ok = ok && (reply.ok() || reply.error == AXError::attributeUnsupported);
                    return ok;
                },
                rounds, calls);
        });
    }
    print("Kavo (DBusSocket)", ours, nullptr);

    GDBusClient gdbus(address);
    if (gdbus.isOpen())
        print("GDBus", measureClient([&](const auto& round) { return gdbus.send(round); }, rounds, calls), &ours);
    else
        std::printf("GDBus: no connection to %s\n", address.constData());

    SdBusClient sdbus(address);
    if (sdbus.isOpen()) {
        print("sd-bus, replies as values",
              measureClient([&](const auto& round) { return sdbus.send(round); }, rounds, calls), &ours);
        sdbus.setReadReplies(false);
        print("sd-bus, replies unread", measureClient([&](const auto& round) { return sdbus.send(round); }, rounds, calls),
              &ours);
    } else {
        std::printf("sd-bus: no connection to %s\n", address.constData());
    }
}

// --- a flood from another program ------------------------------------------------------------

// The other program, a child process with sd-bus: sends a signal and a call, each with one
// byte array of 64 MiB, to the destination, then answers what comes to it. Its unique name
// comes back through the pipe.
pid_t startFlood(const QByteArray& address, const QByteArray& destination, int& nameFd)
{
    int names[2];
    if (::pipe(names) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(names[1]);
        nameFd = names[0];
        return child;
    }
    ::close(names[0]);
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.constData()) < 0 || sd_bus_set_bus_client(bus, 1) < 0
        || sd_bus_start(bus) < 0)
        ::_exit(1);
    const char* name = nullptr;
    sd_bus_get_unique_name(bus, &name);
    const std::string line = std::string(name) + '\n';
    if (::write(names[1], line.data(), line.size()) != ssize_t(line.size()))
        ::_exit(1);
    const std::vector<char> bytes(std::size_t(64) << 20, 'Z');
    sd_bus_message* signal = nullptr;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_signal(bus, &signal, "/org/x/Big", "org.x.Big", "Bytes") < 0
        || sd_bus_message_set_destination(signal, destination.constData()) < 0
        || sd_bus_message_append_array(signal, 'y', bytes.data(), bytes.size()) < 0 || sd_bus_send(bus, signal, nullptr) < 0
        || sd_bus_message_new_method_call(bus, &call, destination.constData(), "/org/x/Big", "org.x.Big", "Bytes") < 0
        || sd_bus_message_set_expect_reply(call, 0) < 0
        || sd_bus_message_append_array(call, 'y', bytes.data(), bytes.size()) < 0 || sd_bus_send(bus, call, nullptr) < 0)
        ::_exit(1);
    sd_bus_message_unref(signal);
    sd_bus_message_unref(call);
    for (;;) { // sd-bus answers calls to objects it does not have by itself
        if (sd_bus_process(bus, nullptr) < 0 || sd_bus_wait(bus, UINT64_MAX) < 0)
            ::_exit(0);
    }
}

QByteArray readName(int fd)
{
    QByteArray name;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        name.append(c);
    ::close(fd);
    return name;
}

long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct FloodCost {
    bool answered = false;
    double milliseconds = 0;
    double cpuMs = 0;
    long peakGrowthKb = 0;
};

// One client's cost of the flood: from its call to the other program (answered after both
// big messages) until the answer is in, with the peak memory above what it held before.
FloodCost measureFlood(const QByteArray& address, const QByteArray& ownName,
                       const std::function<bool(const QByteArray& other)>& callAndWait)
{
    int nameFd = -1;
    const pid_t child = startFlood(address, ownName, nameFd);
    if (child < 0)
        return {};
    const QByteArray other = readName(nameFd);
    FloodCost cost;
    resetPeak();
    const long before = peakKilobytes();
    const qint64 cpuBefore = ownCpuUs();
    const auto start = std::chrono::steady_clock::now();
    cost.answered = !other.isEmpty() && callAndWait(other);
    cost.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cost.cpuMs = double(ownCpuUs() - cpuBefore) / 1000;
    cost.peakGrowthKb = peakKilobytes() - before;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return cost;
}

void compareFloods()
{
    // The test desktop's own session bus, whose limits let 64 MiB through.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        std::printf("\nflood: no session bus\n");
        return;
    }
    std::printf("\nAnother program sends a signal and a call with a 64 MiB byte array each to the client's connection,\n"
                "then answers the client's call: time until that answer, this process's CPU, peak memory growth\n");
    const auto print = [](const char* name, const FloodCost& c) {
        std::printf("%-26s %s %8.0f ms %8.0f ms cpu %8.1f MiB\n", name, c.answered ? "answered" : "no answer",
                    c.milliseconds, c.cpuMs, double(c.peakGrowthKb) / 1024);
    };
    constexpr auto limit = std::chrono::seconds(120);

    {
        atspi::DBusSocket socket;
        socket.open(address, std::chrono::steady_clock::now() + limit);
        print("Kavo (DBusSocket)", measureFlood(address, socket.uniqueName(), [&](const QByteArray& other) {
                  const std::uint32_t serial = socket.nextSerial();
                  QByteArray out;
                  atspi::DBusWire::appendMethodCall(out, serial, other.constData(), "/a", "org.x.Y", "Z", nullptr);
                  return socket.send(out)
                      && socket.receive(std::chrono::steady_clock::now() + limit,
                                        [serial](std::uint32_t reply) { return reply == serial; });
              }));
    }
    {
        GDBusClient gdbus(address);
        print("GDBus", measureFlood(address, gdbus.uniqueName(), [&](const QByteArray& other) {
                  return gdbus.callOnce(other, int(std::chrono::milliseconds(limit).count()));
              }));
    }
    {
        SdBusClient sdbus(address);
        print("sd-bus", measureFlood(address, sdbus.uniqueName(), [&](const QByteArray& other) {
                  return sdbus.callOnce(other, std::uint64_t(std::chrono::microseconds(limit).count()));
              }));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int elements = argc > 1 ? std::atoi(argv[1]) : 4000;
    X11WindowServer windows;
    AtspiAccessibility ax(windows);
    test::FixtureApp::Options options;
    options.title = QStringLiteral("Crowded");
    options.elements = elements;
    test::FixtureApp fixture(options);
    if (!fixture.start(&ax, std::chrono::seconds(60))) {
        std::fprintf(stderr, "accessibility_benchmark: the fixture application did not come up\n");
        return 1;
    }
    const auto windowList = ax.copyAttributeValue(ax.application(qint32(fixture.pid())), QStringLiteral("AXWindows"));
    const AXElement window = windowList.value.elements()->front();

    // The first batch walk meets every element for the first time; later ones know their
    // roles and interfaces already.
    const Walk first = walk(ax, window, true, fixture.pid());
    ax.keepSentCalls();
    const Walk batch = walk(ax, window, true, fixture.pid());
    const SentCalls sent = ax.takeSentCalls();
    const Walk single = walk(ax, window, false, fixture.pid());
    const auto print = [](const char* what, const Walk& w) {
        std::printf("%-26s %5d elements %6lld ms %6.3f ms/element %6.2f calls/element %5.2f rounds/element"
                    "  cpu: reader %lld ms, application %lld ms\n",
                    what, w.elements, static_cast<long long>(w.milliseconds),
                    double(w.milliseconds) / std::max(1, w.elements), double(w.calls) / std::max(1, w.elements),
                    double(w.rounds) / std::max(1, w.elements), static_cast<long long>(w.ownCpu),
                    static_cast<long long>(w.applicationCpu));
    };
    print("batch, first read", first);
    print("batch, again", batch);
    print("one request per attribute", single);
    std::printf("speed-up of the batch read: %.1fx (first read %.1fx)\n",
                double(single.milliseconds) / std::max<qint64>(1, batch.milliseconds),
                double(single.milliseconds) / std::max<qint64>(1, first.milliseconds));
    compareClients(sent);
    compareFloods();
    return 0;
}
