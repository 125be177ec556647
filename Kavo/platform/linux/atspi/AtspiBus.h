#pragma once

#include "Kavo/platform/AXError.h"
#include "Kavo/platform/linux/atspi/DBusSocket.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavo::atspi {

// One method call to an object on the accessibility bus.
struct BusCall {
    QByteArray destination;
    QByteArray path;
    const char* interface = nullptr;
    const char* method = nullptr;
    // A floating reference is consumed by the call, a held one stays held; null: none.
    GVariant* parameters = nullptr;
};

struct BusReply {
    Variant value; // the reply's tuple, null on failure
    AXError error = AXError::success;

    bool ok() const { return error == AXError::success; }
};

// The accessibility thread and its connection to the accessibility bus.
//
// Every request of the accessibility service runs on this one thread, which owns the
// connection. Requests from other threads are queued and their callers wait. Many calls can
// be in flight at once: a batch of calls is written together and the thread waits for all
// replies until one deadline, so a batch costs about one round trip instead of one per call.
//
// The accessibility bus is spoken to over Kavo's own client (DBusSocket), not a library: with
// many calls in flight GDBus spends 7-15 times its CPU per call (marshalling and worker-thread
// hand-offs), sd-bus 1.4-2.1 times once its replies are values the readers can use (the
// accessibility benchmark sets the three side by side), and an outline read is made of
// thousands of calls. The session bus, asked rarely, stays on GDBus.
//
// libatspi itself is not called: it waits for each call in turn, its cache stays empty for
// Qt (whose cache interface lists nothing) unless events are subscribed, and it ties the
// applications' own connections to the global default main context. Its protocol constants
// are what the mapping's numbers are checked against.
class AtspiBus {
public:
    explicit AtspiBus(std::chrono::milliseconds timeout);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // Runs the work on the accessibility thread and waits until it is done; from the thread
    // itself it runs at once.
    void run(const std::function<void()>& work);
    // Runs the work later on the thread, without waiting.
    void post(std::function<void()> work);

    // How long a call may wait for its answer. Applies to every call from now on.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeoutMs = int(timeout.count()); }
    int timeoutMs() const { return m_timeoutMs; }

    // --- on the accessibility thread only ---------------------------------------------------

    // The connection to the accessibility bus, opened on first need and again after it
    // closed; null when the bus cannot be reached.
    DBusSocket* connection();
    // Sends all calls at once and waits for every reply; the replies in call order.
    std::vector<BusReply> callAll(std::vector<BusCall> calls);
    BusReply call(BusCall call);
    // A call to the session bus (the accessibility bus's launcher and status live there).
    BusReply callSession(const char* destination, const char* path, const char* interface, const char* method,
                         GVariant* parameters);

    // Calls and rounds of concurrent calls sent since the thread started (for measurements).
    long callsSent() const { return m_callsSent; }
    long roundsSent() const { return m_roundsSent; }

    // A call as it was sent, kept so that a measurement can send the same calls again: as a
    // BusCall its parameters stay owned here.
    struct SentCall {
        QByteArray destination;
        QByteArray path;
        const char* interface = nullptr;
        const char* method = nullptr;
        Variant parameters;
        long round = 0; // calls of one round were in flight together

        BusCall again() const { return BusCall {destination, path, interface, method, parameters.get()}; }
    };
    // Keeps a copy of every call sent from now on, until the calls kept are taken.
    void keepSentCalls() { m_keeping = true; }
    std::vector<SentCall> takeSentCalls();

private:
    void loop();
    QByteArray busAddress();

    std::thread m_thread;
    std::thread::id m_threadId; // set once, before the thread runs anything
    std::unique_ptr<DBusSocket> m_connection;
    std::atomic<int> m_timeoutMs;
    std::atomic<long> m_callsSent {0};
    std::atomic<long> m_roundsSent {0};
    bool m_keeping = false;
    std::vector<SentCall> m_kept;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
};

// The AXError for a failed GDBus call.
AXError toAXError(const GError* error);
// The AXError for an error reply of this name.
AXError toAXError(const QByteArray& errorName);

} // namespace kavo::atspi
