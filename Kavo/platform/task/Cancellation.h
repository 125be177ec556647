#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kavo {

// The cancellation flag of one task, shared by value. Cancelling only sets the flag and tells
// the listeners (sleeps, network requests); it never destroys a suspended coroutine: the task
// sees the flag at its next check and ends by itself.
//
// A default-made Cancellation belongs to no task and is never cancelled.
class Cancellation {
public:
    Cancellation() = default;

    // A fresh, cancellable token.
    static Cancellation create();

    bool isCancelled() const;
    // Throws CancelledError when cancelled.
    void check() const;
    void cancel() const;

    // Listeners run once, on the thread that cancels, while the token's lock is held: they
    // must only post work (to the listener's own thread) and never call back into the token.
    // A listener added after the cancellation runs at once. Returns 0 when nothing can ever
    // cancel this token (nothing to remove later).
    using ListenerId = std::uint64_t;
    ListenerId addListener(std::function<void()> listener) const;
    // After this returns, the listener is not running and will never run.
    void removeListener(ListenerId id) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kavo
