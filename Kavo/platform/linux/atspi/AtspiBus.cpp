#include "Kavo/platform/linux/atspi/AtspiBus.h"

#include "Kavo/platform/linux/atspi/AtspiMapping.h"

#include <atspi/atspi-constants.h>

#include <QByteArray>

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

// A method return or error as the reply of a call.
BusReply toReply(GDBusMessage* message)
{
    BusReply reply;
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_ERROR) {
        GError* error = nullptr;
        g_dbus_message_to_gerror(message, &error);
        reply.error = toAXError(error);
        g_clear_error(&error);
        return reply;
    }
    GVariant* body = g_dbus_message_get_body(message);
    reply.value.reset(body ? g_variant_ref(body) : g_variant_ref_sink(g_variant_new("()")));
    return reply;
}

} // namespace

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
    // The thread's identity is known before any request can be made.
    run([] {});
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
    m_threadId = std::this_thread::get_id();
    m_context = g_main_context_new();
    // GDBus delivers the replies of calls made here to this thread's default context.
    g_main_context_push_thread_default(m_context);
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
    if (m_connection) {
        g_dbus_connection_remove_filter(m_connection, m_filter);
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
        m_connection = nullptr;
    }
    // Let GDBus finish what it still delivers to this context before it goes.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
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

GDBusMessage* AtspiBus::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
{
    if (!incoming)
        return message;
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR)
        return message;
    auto* bus = static_cast<AtspiBus*>(data);
    std::lock_guard lock(bus->m_replyMutex);
    const auto waiting = bus->m_waiting.find(g_dbus_message_get_reply_serial(message));
    if (waiting == bus->m_waiting.end())
        return message;
    *waiting->second = toReply(message);
    bus->m_waiting.erase(waiting);
    if (bus->m_waiting.empty())
        bus->m_replied.notify_all();
    g_object_unref(message);
    return nullptr;
}

GDBusConnection* AtspiBus::connection()
{
    if (m_connection && g_dbus_connection_is_closed(m_connection)) {
        g_dbus_connection_remove_filter(m_connection, m_filter);
        g_object_unref(m_connection);
        m_connection = nullptr;
    }
    if (m_connection)
        return m_connection;
    const QByteArray address = busAddress();
    if (address.isEmpty())
        return nullptr;
    GError* error = nullptr;
    m_connection = g_dbus_connection_new_for_address_sync(
        address.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (m_connection) {
        g_dbus_connection_set_exit_on_close(m_connection, FALSE);
        m_filter = g_dbus_connection_add_filter(m_connection, filter, this, nullptr);
    }
    return m_connection;
}

std::vector<BusReply> AtspiBus::callAll(std::vector<BusCall> calls)
{
    std::vector<BusReply> replies(calls.size());
    GDBusConnection* bus = connection();
    // The replies are taken off the connection as they arrive (on GDBus's own thread, by the
    // filter), and this thread wakes once, when the last of the round is in: a reply each
    // delivered through a main loop costs more than the call itself.
    std::unique_lock lock(m_replyMutex);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        BusCall& call = calls[i];
        if (!bus) {
            if (call.parameters)
                g_variant_unref(g_variant_ref_sink(call.parameters));
            replies[i].error = AXError::cannotComplete;
            continue;
        }
        GDBusMessage* message = g_dbus_message_new_method_call(call.destination.constData(), call.path.constData(),
                                                               call.interface, call.method);
        if (call.parameters)
            g_dbus_message_set_body(message, call.parameters);
        g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
        guint32 serial = 0;
        GError* error = nullptr;
        if (g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, &serial, &error)) {
            m_waiting.emplace(serial, &replies[i]);
            replies[i].error = AXError::cannotComplete; // until the reply says otherwise
            ++m_callsSent;
        } else {
            replies[i].error = toAXError(error);
            g_clear_error(&error);
        }
        g_object_unref(message);
    }
    if (m_waiting.empty())
        return replies;
    ++m_roundsSent;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs.load());
    m_replied.wait_until(lock, deadline, [this] { return m_waiting.empty(); });
    // What has not answered by now has timed out; a late reply finds nobody waiting.
    m_waiting.clear();
    return replies;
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
