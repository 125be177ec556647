#pragma once

#include "Kavo/platform/ContentFilter.h"
#include "Kavo/platform/linux/x11/CompositionPlan.h"
#include "Kavo/platform/linux/x11/X11WindowStack.h"

#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavo {

class X11Connection;

// Carries out composition plans on the X server: the windows' own pixmaps (Composite) drawn
// with XRender into a frame-sized pixmap, scaled there, then read in one go through MIT-SHM.
// Nothing is taken from the screen itself, so covering windows and excluded windows never
// leak into a frame. One compositor per connection and thread.
class X11Compositor {
public:
    // The frame's pixels: 32-bit BGRX, valid until the compose after the next one (frames
    // alternate between two buffers, so that one can be converted while the next is read).
    struct Image {
        const std::uint8_t* data = nullptr;
        int width = 0;
        int height = 0;
        int stride = 0;
    };

    explicit X11Compositor(const X11Connection& connection);
    ~X11Compositor();
    X11Compositor(const X11Compositor&) = delete;
    X11Compositor& operator=(const X11Compositor&) = delete;

    // Gives the windows the filter may draw a pixmap of their own: the root's children for a
    // display (frames and pop-ups), else each application window. Automatic redirection: the
    // screen looks as before. Undone when the connection closes. Gives the windows redirected
    // just now: their hidden parts are blank until they repaint, which the redirection makes
    // them do (watch them with Damage, created before this call, to know when).
    QList<xcb_window_t> redirect(const ContentFilter& filter, const QList<X11StackEntry>& stack);
    // The windows redirect() would redirect now.
    QList<xcb_window_t> unredirected(const ContentFilter& filter, const QList<X11StackEntry>& stack) const;

    // What the plan needs of the stack, the displays and (when asked) the pointer.
    CompositionScene scene(const QList<X11StackEntry>& stack, const QList<ShareableDisplay>& displays,
                           bool withCursor);

    // Asks where the pointer is and what it looks like; whether either changed since last asked.
    bool pointerMoved();

    // Draws the plan and reads the frame; absent when the server failed to answer.
    std::optional<Image> compose(const CompositionPlan& plan);

private:
    struct Source {
        xcb_render_pictformat_t format = 0;
        std::uint8_t depth = 0;
    };
    std::optional<Image> read(xcb_drawable_t drawable, QPoint at, QSize size);
    void ensureOutput(QSize size);
    void releaseOutput();
    bool updateCursor();
    void setScale(xcb_render_picture_t picture, double scale);

    const X11Connection& m_connection;
    bool m_rootRedirected = false;
    std::unordered_set<xcb_window_t> m_redirected;
    std::unordered_map<xcb_window_t, Source> m_sources;

    QSize m_outputSize;
    xcb_pixmap_t m_output = XCB_NONE;
    xcb_render_picture_t m_outputPicture = XCB_NONE;
    struct Buffer {
        xcb_shm_seg_t segment = XCB_NONE;
        std::uint8_t* shared = nullptr;
        std::vector<std::uint8_t> fallback; // when MIT-SHM is not there
    };
    std::array<Buffer, 2> m_buffers;
    std::size_t m_turn = 0;

    std::uint32_t m_cursorSerial = 0;
    QSize m_cursorSize;
    QPoint m_cursorHotspot;
    QPoint m_cursorPosition;
    xcb_pixmap_t m_cursorPixmap = XCB_NONE;
    xcb_render_picture_t m_cursorPicture = XCB_NONE;
};

} // namespace kavo
