// The presence guard on the capture service's real listing: a window that is minimised or on
// another virtual desktop counts as hidden, a closed one as closed.
#include "Kavo/capture/CaptureGuards.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "desktop/capture/TestWindows.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kavo::test {

namespace {

// Asks the window manager for things as a pager or taskbar would.
class WindowManagerRequests {
public:
    WindowManagerRequests() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~WindowManagerRequests() { xcb_disconnect(m_connection); }

    bool connected() const { return m_root != 0; }

    void minimize(std::uint32_t window) { send(window, "WM_CHANGE_STATE", {3 /* IconicState */}); }
    void activate(std::uint32_t window) { send(window, "_NET_ACTIVE_WINDOW", {2 /* a pager */, 0}); }
    void moveToDesktop(std::uint32_t window, std::uint32_t desktop) { send(window, "_NET_WM_DESKTOP", {desktop, 2}); }
    void setDesktopCount(std::uint32_t count) { send(m_root, "_NET_NUMBER_OF_DESKTOPS", {count}); }

private:
    xcb_atom_t atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void send(std::uint32_t window, const char* type, std::initializer_list<std::uint32_t> data)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(type);
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

} // namespace

TEST(SourcePresenceOnTheDesktop, MinimisedOrElsewhereIsHiddenAndClosedIsClosed)
{
    TestWindows program;
    const std::uint32_t watched = program.open(QStringLiteral("watched"), QRect(200, 200, 500, 400), Qt::darkCyan);
    WindowManagerRequests manager;
    ASSERT_TRUE(manager.connected());
    manager.setDesktopCount(2);

    X11ScreenCapture capture;
    const ShareableContent first = runTask(capture.shareableContent(false, false));
    ASSERT_FALSE(first.displays.isEmpty());
    const QList<std::uint32_t> display{first.displays.first().displayID};

    // What the watchdog judges: every window and display, off-screen windows included.
    const auto judged = [&](const QList<std::uint32_t>& windowIDs, const QList<std::uint32_t>& displayIDs) {
        return CaptureGuards::presence(windowIDs, displayIDs, runTask(capture.shareableContent(false, false)));
    };
    const auto becomes = [&](SourcePresence expected) {
        return spinUntil([&] { return judged({watched}, {}) == expected; });
    };

    EXPECT_EQ(judged({watched}, {}), SourcePresence::present);
    EXPECT_EQ(judged({}, display), SourcePresence::present);

    manager.minimize(watched);
    EXPECT_TRUE(becomes(SourcePresence::windowHidden)) << "minimised";
    manager.activate(watched);
    EXPECT_TRUE(becomes(SourcePresence::present)) << "restored";

    manager.moveToDesktop(watched, 1);
    EXPECT_TRUE(becomes(SourcePresence::windowHidden)) << "on another virtual desktop";
    manager.moveToDesktop(watched, 0);
    EXPECT_TRUE(becomes(SourcePresence::present)) << "back on this desktop";

    program.close(QStringLiteral("watched"));
    EXPECT_TRUE(becomes(SourcePresence::windowClosed));
    EXPECT_EQ(judged({watched}, display), SourcePresence::windowClosed);
    EXPECT_EQ(judged({watched}, {display.first() + 1}), SourcePresence::displayDisconnected);
    EXPECT_EQ(CaptureGuards::message(judged({watched}, {})),
              QStringLiteral("The recorded window closed. Recording stopped; the local capture was saved. Choose a "
                             "source and approve a new recording."));
}

} // namespace kavo::test
