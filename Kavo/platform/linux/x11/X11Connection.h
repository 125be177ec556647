#pragma once

#include <QByteArray>

#include <xcb/xcb.h>
#include <xcb/render.h>

#include <array>
#include <cstdint>
#include <memory>

namespace kavo {

// The atoms the capture backend reads, interned once per connection.
enum class X11Atom : std::size_t {
    UTF8_STRING,
    WM_STATE,
    _NET_CLIENT_LIST,
    _NET_CLIENT_LIST_STACKING,
    _NET_WM_NAME,
    _NET_WM_PID,
    _NET_WM_STATE,
    _NET_WM_STATE_HIDDEN,
    _NET_WM_WINDOW_OPACITY,
    _NET_WM_WINDOW_TYPE,
    _NET_WM_WINDOW_TYPE_DESKTOP,
    _NET_WM_WINDOW_TYPE_DOCK,
    _NET_WM_WINDOW_TYPE_TOOLBAR,
    _NET_WM_WINDOW_TYPE_MENU,
    _NET_WM_WINDOW_TYPE_UTILITY,
    _NET_WM_WINDOW_TYPE_SPLASH,
    _NET_WM_WINDOW_TYPE_DIALOG,
    _NET_WM_WINDOW_TYPE_DROPDOWN_MENU,
    _NET_WM_WINDOW_TYPE_POPUP_MENU,
    _NET_WM_WINDOW_TYPE_TOOLTIP,
    _NET_WM_WINDOW_TYPE_NOTIFICATION,
    _NET_WM_WINDOW_TYPE_COMBO,
    _NET_WM_WINDOW_TYPE_DND,
    _NET_WM_WINDOW_TYPE_NORMAL,
    _GTK_FRAME_EXTENTS,
    _GTK_APPLICATION_ID,
    _KDE_NET_WM_DESKTOP_FILE,
    _XROOTPMAP_ID,
    count
};

// One connection to the X server with what every capture module needs of it: the root, the
// atoms, and which extensions answered (their versions negotiated, as Damage and XFixes
// require before first use). xcb connections are thread-safe; each stream still opens its
// own, so that its events reach only its thread.
class X11Connection {
public:
    struct Extensions {
        bool composite = false; // 0.4: NameWindowPixmap, automatic redirection
        bool damage = false;
        bool xfixes = false;    // 2.0: cursor image
        bool render = false;
        bool shm = false;
        bool randr = false;     // 1.5: monitors
        bool res = false;       // 1.2: client ids
        std::uint8_t damageEvent = 0;
        std::uint8_t xfixesEvent = 0;
        std::uint8_t randrEvent = 0;
    };

    // Opens the display (the DISPLAY environment variable when empty); throws StreamError
    // failedToStart when the server cannot be reached.
    explicit X11Connection(const QByteArray& displayName = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    xcb_window_t root() const { return m_screen->root; }
    xcb_screen_t* screen() const { return m_screen; }
    xcb_atom_t atom(X11Atom which) const { return m_atoms[std::size_t(which)]; }
    const Extensions& extensions() const { return m_extensions; }

    // Whether the connection broke (the server went away or refused a request for good).
    bool hasError() const { return xcb_connection_has_error(m_connection) != 0; }

    // What capture needs: Composite, Damage, XFixes, Render and RandR.
    bool canCapture() const;

    // The Render picture format of a visual (0 when unknown), and the standard ones.
    xcb_render_pictformat_t format(xcb_visualid_t visual) const;
    xcb_render_pictformat_t rgb24Format() const { return m_rgb24; }
    xcb_render_pictformat_t argb32Format() const { return m_argb32; }
    // The depth of a visual of the screen (0 when unknown).
    std::uint8_t depth(xcb_visualid_t visual) const;

private:
    void negotiate();
    void internAtoms();
    void loadFormats();

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    std::array<xcb_atom_t, std::size_t(X11Atom::count)> m_atoms{};
    Extensions m_extensions;
    struct Formats;
    std::unique_ptr<Formats> m_formats;
    xcb_render_pictformat_t m_rgb24 = 0;
    xcb_render_pictformat_t m_argb32 = 0;
};

// Owns one reply of xcb (allocated with malloc).
template <typename T>
struct X11Reply {
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    using Pointer = std::unique_ptr<T, Free>;
};
template <typename T>
using X11ReplyPointer = typename X11Reply<T>::Pointer;

template <typename T>
X11ReplyPointer<T> adoptReply(T* reply)
{
    return X11ReplyPointer<T>(reply);
}

} // namespace kavo
