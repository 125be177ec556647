#include "Kavo/platform/linux/atspi/AtspiBus.h"

#include "Kavo/platform/linux/atspi/AtspiMapping.h"

#include <atspi/atspi-constants.h>

#include <QByteArray>

#include <optional>
#include <unordered_map>
#include <utility>

namespace kavo::atspi {

// The mapping speaks the protocol's numbers without the library's headers; they must agree.
static_assert(std::uint32_t(Role::pushButton) == ATSPI_ROLE_PUSH_BUTTON);
static_assert(std::uint32_t(Role::comboBox) == ATSPI_ROLE_COMBO_BOX);
static_assert(std::uint32_t(Role::filler) == ATSPI_ROLE_FILLER);
static_assert(std::uint32_t(Role::menuBar) == ATSPI_ROLE_MENU_BAR);
static_assert(std::uint32_t(Role::scrollBar) == ATSPI_ROLE_SCROLL_BAR);
static_assert(std::uint32_t(Role::text) == ATSPI_ROLE_TEXT);
static_assert(std::uint32_t(Role::application) == ATSPI_ROLE_APPLICATION);
static_assert(std::uint32_t(Role::entry) == ATSPI_ROLE_ENTRY);
static_assert(std::uint32_t(Role::link) == ATSPI_ROLE_LINK);
static_assert(std::uint32_t(Role::documentWeb) == ATSPI_ROLE_DOCUMENT_WEB);
static_assert(std::uint32_t(Role::listBox) == ATSPI_ROLE_LIST_BOX);
static_assert(std::uint32_t(Role::titleBar) == ATSPI_ROLE_TITLE_BAR);
static_assert(std::uint32_t(Role::staticText) == ATSPI_ROLE_STATIC);
static_assert(std::uint32_t(Role::descriptionList) == ATSPI_ROLE_DESCRIPTION_LIST);
static_assert(std::uint32_t(Role::pushButtonMenu) == ATSPI_ROLE_PUSH_BUTTON_MENU);
static_assert(unsigned(State::active) == ATSPI_STATE_ACTIVE);
static_assert(unsigned(State::focused) == ATSPI_STATE_FOCUSED);
static_assert(unsigned(State::showing) == ATSPI_STATE_SHOWING);
static_assert(unsigned(State::visible) == ATSPI_STATE_VISIBLE);
static_assert(unsigned(State::indeterminate) == ATSPI_STATE_INDETERMINATE);
static_assert(unsigned(State::hasPopup) == ATSPI_STATE_HAS_POPUP);
static_assert(unsigned(State::readOnly) == ATSPI_STATE_READ_ONLY);
static_assert(std::uint32_t(Relation::labelledBy) == ATSPI_RELATION_LABELLED_BY);
static_assert(std::uint32_t(Relation::describedBy) == ATSPI_RELATION_DESCRIBED_BY);
static_assert(screenCoordinates == ATSPI_COORD_TYPE_SCREEN);

namespace {

struct ErrorName {
    const char* name;
    AXError error;
};

// Error replies of the bus and of the applications' toolkits.
constexpr ErrorName errorNames[] = {
    {"org.freedesktop.DBus.Error.NoReply", AXError::cannotComplete},
    {"org.freedesktop.DBus.Error.Timeout", AXError::cannotComplete},
    {"org.freedesktop.DBus.Error.TimedOut", AXError::cannotComplete},
    {"org.freedesktop.DBus.Error.Disconnected", AXError::cannotComplete},
    {"org.freedesktop.DBus.Error.ServiceUnknown", AXError::invalidElement},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", AXError::invalidElement},
    {"org.freedesktop.DBus.Error.UnknownObject", AXError::invalidElement},
    {"org.freedesktop.DBus.Error.UnknownMethod", AXError::attributeUnsupported},
    {"org.freedesktop.DBus.Error.UnknownInterface", AXError::attributeUnsupported},
    {"org.freedesktop.DBus.Error.UnknownProperty", AXError::attributeUnsupported},
    {"org.freedesktop.DBus.Error.NotSupported", AXError::attributeUnsupported},
    {"org.freedesktop.DBus.Error.InvalidArgs", AXError::illegalArgument},
};

// A method return or error as the reply of a call.
BusReply toReply(DBusMessage& message)
{
    BusReply reply;
    if (message.type == DBusMessageType::error)
        reply.error = toAXError(message.errorName);
    else
        reply.value = std::move(message.body);
    return reply;
}

} // namespace

AXError toAXError(const QByteArray& errorName)
{
    for (const ErrorName& known : errorNames) {
        if (errorName == known.name)
            return known.error;
    }
    return AXError::failure;
}

AXError toAXError(const GError* error)
{
    if (!error)
        return AXError::failure;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
        return AXError::cannotComplete;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED))
        return AXError::cannotComplete;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT))
        return AXError::invalidElement;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED))
        return AXError::attributeUnsupported;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS))
        return AXError::illegalArgument;
    return AXError::failure;
}

AtspiBus::AtspiBus(std::chrono::milliseconds timeout) : m_timeoutMs(int(timeout.count()))
{
    m_thread = std::thread([this] { loop(); });
    // Taken from the thread object itself: written before any other thread can read it.
    m_threadId = m_thread.get_id();
}

AtspiBus::~AtspiBus()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void AtspiBus::loop()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                break;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
    m_connection.reset();
}

void AtspiBus::run(const std::function<void()>& work)
{
    if (std::this_thread::get_id() == m_threadId) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    post([&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        doneWake.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

void AtspiBus::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

QByteArray AtspiBus::busAddress()
{
    const QByteArray fromEnvironment = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    BusReply reply = callSession("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr);
    if (!reply.ok())
        return {};
    const gchar* address = nullptr;
    g_variant_get(reply.value.get(), "(&s)", &address);
    return QByteArray(address);
}

DBusSocket* AtspiBus::connection()
{
    if (m_connection && m_connection->isOpen())
        return m_connection.get();
    m_connection.reset();
    const QByteArray address = busAddress();
    if (address.isEmpty())
        return nullptr;
    auto socket = std::make_unique<DBusSocket>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs.load());
    if (!socket->open(address, deadline))
        return nullptr;
    m_connection = std::move(socket);
    return m_connection.get();
}

std::vector<BusReply> AtspiBus::callAll(std::vector<BusCall> calls)
{
    std::vector<BusReply> replies(calls.size());
    DBusSocket* bus = connection();
    // The calls of this round by serial: replies to earlier rounds find nobody waiting.
    std::unordered_map<std::uint32_t, std::size_t> waiting;
    waiting.reserve(calls.size());
    QByteArray out;
    out.reserve(qsizetype(calls.size()) * 160);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        BusCall& call = calls[i];
        GVariant* parameters = call.parameters ? g_variant_ref_sink(call.parameters) : nullptr;
        if (!bus) {
            replies[i].error = AXError::cannotComplete;
        } else if (const std::uint32_t serial = bus->nextSerial();
                   DBusWire::appendMethodCall(out, serial, call.destination.constData(), call.path.constData(),
                                              call.interface, call.method, parameters)) {
            waiting.emplace(serial, i);
            if (m_keeping)
                m_kept.push_back(SentCall {call.destination, call.path, call.interface, call.method,
                                           Variant(parameters ? g_variant_ref(parameters) : nullptr),
                                           m_roundsSent + 1});
            replies[i].error = AXError::cannotComplete; // until the reply says otherwise
        } else {
            replies[i].error = AXError::illegalArgument; // a malformed name or value, never sent
        }
        if (parameters)
            g_variant_unref(parameters);
    }
    if (waiting.empty())
        return replies;
    ++m_roundsSent;
    m_callsSent += long(waiting.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs.load());
    if (!bus->send(out))
        return replies;
    const auto wanted = [&waiting](std::uint32_t serial) { return waiting.contains(serial); };
    while (!waiting.empty()) {
        std::optional<DBusMessage> message = bus->receive(deadline, wanted);
        if (!message)
            break; // the deadline passed or the bus failed: the rest cannot complete
        const auto call = waiting.find(message->replySerial);
        replies[call->second] = toReply(*message);
        waiting.erase(call);
    }
    return replies;
}

std::vector<AtspiBus::SentCall> AtspiBus::takeSentCalls()
{
    m_keeping = false;
    return std::exchange(m_kept, {});
}

BusReply AtspiBus::call(BusCall call)
{
    std::vector<BusCall> calls;
    calls.push_back(std::move(call));
    return std::move(callAll(std::move(calls)).front());
}

BusReply AtspiBus::callSession(const char* destination, const char* path, const char* interface, const char* method,
                               GVariant* parameters)
{
    BusReply reply;
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        g_clear_error(&error);
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        reply.error = AXError::cannotComplete;
        return reply;
    }
    GVariant* value = g_dbus_connection_call_sync(session, destination, path, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, m_timeoutMs, nullptr, &error);
    g_object_unref(session);
    if (value) {
        reply.value.reset(value);
    } else {
        reply.error = toAXError(error);
        g_clear_error(&error);
    }
    return reply;
}

} // namespace kavo::atspi
