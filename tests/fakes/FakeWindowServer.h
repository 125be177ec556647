#pragma once

#include "Kavo/platform/WindowServer.h"

#include <QList>

#include <atomic>
#include <mutex>

namespace kavo::test {

// A window server whose list the test scripts: windows front to back, each marked on screen
// or not. Thread-safe, as the real one is read from several threads.
class FakeWindowServer final : public WindowServer {
public:
    QList<WindowInfo> onScreenWindows() override;
    std::optional<WindowInfo> window(std::uint32_t number) override;

    void setWindows(QList<WindowInfo> windows);
    // Moves or sizes one window, as the window manager would; nothing when it is not listed.
    void setBounds(std::uint32_t number, QRectF bounds);
    // An unreadable list: every read gives nothing.
    void setUnavailable(bool unavailable);

    int listReads() const { return m_listReads; }
    int lookups() const { return m_lookups; }

private:
    mutable std::mutex m_mutex;
    QList<WindowInfo> m_windows;
    bool m_unavailable = false;
    std::atomic<int> m_listReads{0};
    std::atomic<int> m_lookups{0};
};

} // namespace kavo::test
