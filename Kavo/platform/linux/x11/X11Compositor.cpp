#include "Kavo/platform/linux/x11/X11Compositor.h"

#include "Kavo/platform/CaptureExclusion.h"
#include "Kavo/platform/linux/x11/X11Connection.h"

#include <xcb/composite.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kavo {

namespace {

xcb_render_fixed_t fixed(double value)
{
    return xcb_render_fixed_t(std::lround(value * 65536.0));
}

// Windows of a 32-bit visual carry alpha (shadows, rounded corners) and are blended.
bool hasAlpha(std::uint8_t depth)
{
    return depth == 32;
}

} // namespace

X11Compositor::X11Compositor(const X11Connection& connection) : m_connection(connection) {}

X11Compositor::~X11Compositor()
{
    releaseOutput();
    xcb_connection_t* c = m_connection.get();
    if (m_cursorPicture)
        xcb_render_free_picture(c, m_cursorPicture);
    if (m_cursorPixmap)
        xcb_free_pixmap(c, m_cursorPixmap);
    xcb_flush(c);
}

QList<xcb_window_t> X11Compositor::unredirected(const ContentFilter& filter, const QList<X11StackEntry>& stack) const
{
    QList<xcb_window_t> windows;
    if (filter.kind == ContentFilter::Kind::display) {
        // The screen itself serves until a window that must not be seen is on it; from then on
        // the windows are drawn one by one, which needs their own pixmaps.
        if (m_rootRedirected)
            return windows;
        const auto excluded = CaptureExclusion::excludedWindows();
        const bool hiding = std::any_of(stack.begin(), stack.end(), [&](const X11StackEntry& entry) {
            return entry.viewable &&
                   (excluded.contains(entry.window) || (entry.client && excluded.contains(entry.client->facts.window)));
        });
        if (hiding)
            for (const auto& entry : stack)
                if (entry.viewable)
                    windows.append(entry.window);
        return windows;
    }
    for (const auto& entry : stack) {
        if (!entry.client)
            continue;
        const auto& facts = entry.client->facts;
        const bool wanted = filter.kind == ContentFilter::Kind::window ? facts.window == filter.windowID
                                                                        : filter.pid > 0 && facts.pid == filter.pid;
        if (wanted && !m_redirected.contains(facts.window))
            windows.append(facts.window);
    }
    return windows;
}

QList<xcb_window_t> X11Compositor::redirect(const ContentFilter& filter, const QList<X11StackEntry>& stack)
{
    xcb_connection_t* c = m_connection.get();
    const QList<xcb_window_t> fresh = unredirected(filter, stack);
    if (filter.kind == ContentFilter::Kind::display) {
        if (!fresh.isEmpty()) {
            xcb_composite_redirect_subwindows(c, m_connection.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            m_rootRedirected = true;
        }
        return fresh;
    }
    // A frame's pixmap would hold the window manager's decorations; the client's own pixmap
    // exists only once the client itself is redirected.
    for (xcb_window_t window : fresh) {
        xcb_composite_redirect_window(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        m_redirected.insert(window);
    }
    std::unordered_set<xcb_window_t> present;
    for (const auto& entry : stack)
        if (entry.client)
            present.insert(entry.client->facts.window);
    std::erase_if(m_redirected, [&](xcb_window_t w) { return !present.contains(w); });
    return fresh;
}

CompositionScene X11Compositor::scene(const QList<X11StackEntry>& stack, const QList<ShareableDisplay>& displays,
                                      bool withCursor)
{
    CompositionScene scene;
    m_sources.clear();
    scene.root = m_connection.root();
    m_sources[scene.root] = Source{m_connection.format(m_connection.screen()->root_visual),
                                   m_connection.screen()->root_depth};
    scene.displays = displays;
    scene.excluded = CaptureExclusion::excludedWindows();
    for (const auto& entry : stack) {
        CompositionScene::TopLevel top;
        top.window = entry.window;
        top.pixmapRect = entry.geometry.pixmapRect();
        top.hasAlpha = hasAlpha(entry.geometry.depth);
        top.viewable = entry.viewable;
        top.overrideRedirect = entry.overrideRedirect;
        m_sources[entry.window] = Source{m_connection.format(entry.visual), entry.geometry.depth};
        if (entry.client) {
            const auto& client = *entry.client;
            CompositionScene::Client inside;
            inside.window = client.facts.window;
            inside.pixmapRect = client.geometry.pixmapRect();
            inside.bounds = client.facts.bounds();
            inside.pid = client.facts.pid;
            inside.hasAlpha = hasAlpha(client.geometry.depth);
            inside.viewable = client.facts.viewable;
            top.client = inside;
            m_sources[inside.window] = Source{m_connection.format(client.visual), client.geometry.depth};
        }
        scene.stack.append(top);
    }
    if (withCursor && m_connection.extensions().xfixes) {
        updateCursor();
        if (m_cursorPicture)
            scene.cursor = CompositionScene::Cursor{m_cursorPosition, m_cursorHotspot, m_cursorSize};
    }
    return scene;
}

bool X11Compositor::pointerMoved()
{
    return m_connection.extensions().xfixes && updateCursor();
}

bool X11Compositor::updateCursor()
{
    xcb_connection_t* c = m_connection.get();
    auto image = adoptReply(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!image)
        return false;
    const QPoint position(image->x, image->y);
    const bool moved = position != m_cursorPosition;
    m_cursorPosition = position;
    if (image->cursor_serial == m_cursorSerial && m_cursorPicture)
        return moved;
    m_cursorSerial = image->cursor_serial;
    if (m_cursorPicture)
        xcb_render_free_picture(c, m_cursorPicture);
    if (m_cursorPixmap)
        xcb_free_pixmap(c, m_cursorPixmap);
    m_cursorPicture = XCB_NONE;
    m_cursorPixmap = XCB_NONE;
    if (image->width == 0 || image->height == 0 || !m_connection.argb32Format())
        return true;
    m_cursorSize = QSize(image->width, image->height);
    m_cursorHotspot = QPoint(image->xhot, image->yhot);
    // The image is premultiplied ARGB, as Render wants it.
    m_cursorPixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 32, m_cursorPixmap, m_connection.root(), image->width, image->height);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, m_cursorPixmap, 0, nullptr);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_cursorPixmap, gc, image->width, image->height, 0, 0, 0, 32,
                  std::uint32_t(image->width) * image->height * 4,
                  reinterpret_cast<const std::uint8_t*>(xcb_xfixes_get_cursor_image_cursor_image(image.get())));
    xcb_free_gc(c, gc);
    m_cursorPicture = xcb_generate_id(c);
    xcb_render_create_picture(c, m_cursorPicture, m_cursorPixmap, m_connection.argb32Format(), 0, nullptr);
    return true;
}

void X11Compositor::ensureOutput(QSize size)
{
    if (size == m_outputSize && m_output)
        return;
    releaseOutput();
    xcb_connection_t* c = m_connection.get();
    m_outputSize = size;
    m_output = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, m_output, m_connection.root(), std::uint16_t(size.width()), std::uint16_t(size.height()));
    m_outputPicture = xcb_generate_id(c);
    xcb_render_create_picture(c, m_outputPicture, m_output, m_connection.rgb24Format(), 0, nullptr);

    const std::size_t bytes = std::size_t(size.width()) * std::size_t(size.height()) * 4;
    for (Buffer& buffer : m_buffers) {
        if (m_connection.extensions().shm) {
            const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (id >= 0) {
                void* address = shmat(id, nullptr, 0);
                if (address != reinterpret_cast<void*>(-1)) {
                    buffer.shared = static_cast<std::uint8_t*>(address);
                    buffer.segment = xcb_generate_id(c);
                    auto error = xcb_request_check(c, xcb_shm_attach_checked(c, buffer.segment, std::uint32_t(id), 0));
                    if (error) {
                        std::free(error);
                        shmdt(buffer.shared);
                        buffer.shared = nullptr;
                        buffer.segment = XCB_NONE;
                    }
                }
                // Removed now: the segment lives while it is attached and goes when we detach or die.
                shmctl(id, IPC_RMID, nullptr);
            }
        }
        if (!buffer.shared)
            buffer.fallback.resize(bytes);
    }
}

void X11Compositor::releaseOutput()
{
    xcb_connection_t* c = m_connection.get();
    if (m_outputPicture)
        xcb_render_free_picture(c, m_outputPicture);
    if (m_output)
        xcb_free_pixmap(c, m_output);
    bool attached = false;
    for (Buffer& buffer : m_buffers)
        if (buffer.segment) {
            xcb_shm_detach(c, buffer.segment);
            attached = true;
        }
    // The server must have let go before the memory goes.
    if (attached)
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    for (Buffer& buffer : m_buffers) {
        if (buffer.shared)
            shmdt(buffer.shared);
        buffer = Buffer{};
    }
    m_outputPicture = XCB_NONE;
    m_output = XCB_NONE;
    m_outputSize = QSize();
}

void X11Compositor::setScale(xcb_render_picture_t picture, double scale)
{
    xcb_connection_t* c = m_connection.get();
    const xcb_render_fixed_t inverse = fixed(1.0 / scale);
    const xcb_render_transform_t transform{inverse, 0, 0, 0, inverse, 0, 0, 0, fixed(1.0)};
    xcb_render_set_picture_transform(c, picture, transform);
    static const char filter[] = "bilinear";
    xcb_render_set_picture_filter(c, picture, sizeof filter - 1, filter, 0, nullptr);
    // The filter samples beyond the pixmap at its edges; without padding those samples are
    // transparent, and every scaled frame gets a dark line along each side.
    const std::uint32_t pad = XCB_RENDER_REPEAT_PAD;
    xcb_render_change_picture(c, picture, XCB_RENDER_CP_REPEAT, &pad);
}

std::optional<X11Compositor::Image> X11Compositor::compose(const CompositionPlan& plan)
{
    xcb_connection_t* c = m_connection.get();
    if (plan.output.isEmpty())
        return std::nullopt;
    ensureOutput(plan.output);

    // Black wherever no opaque window is drawn: around the content and behind everything.
    const bool covered = !plan.draws.isEmpty() && !plan.draws.first().blend &&
                         plan.draws.first().to == QRect(QPoint(0, 0), plan.output);
    if (!covered) {
        const xcb_render_color_t black{0, 0, 0, 0xffff};
        const xcb_rectangle_t all{0, 0, std::uint16_t(plan.output.width()), std::uint16_t(plan.output.height())};
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, m_outputPicture, black, 1, &all);
    }

    const bool scaled = std::abs(plan.scale - 1.0) > 1e-9;

    // One opaque window filling the frame at its own size (a window recorded alone) is read
    // straight from its pixmap: the copy into the frame would double the memory traffic.
    if (plan.draws.size() == 1 && !plan.cursor && !scaled && !plan.draws[0].blend &&
        plan.draws[0].to == QRect(QPoint(0, 0), plan.output)) {
        const auto& draw = plan.draws[0];
        const auto source = m_sources.find(draw.window);
        if (source != m_sources.end() && (source->second.depth == 24 || source->second.depth == 32)) {
            if (plan.fromScreen())
                return read(draw.window, draw.from, plan.output); // the screen, windows included
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_composite_name_window_pixmap(c, draw.window, pixmap);
            auto image = read(pixmap, draw.from, plan.output);
            xcb_free_pixmap(c, pixmap);
            return image;
        }
    }

    for (const auto& draw : plan.draws) {
        const auto source = m_sources.find(draw.window);
        if (source == m_sources.end() || !source->second.format)
            continue;
        // Named afresh each frame: a named pixmap keeps the storage of its moment, and a window
        // that was resized or mapped again has new storage. The screen is drawn from the root.
        const bool screen = draw.window == m_connection.root();
        xcb_pixmap_t pixmap = XCB_NONE;
        const xcb_render_picture_t picture = xcb_generate_id(c);
        if (screen) {
            const std::uint32_t inferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
            xcb_render_create_picture(c, picture, draw.window, source->second.format, XCB_RENDER_CP_SUBWINDOW_MODE,
                                      &inferiors);
        } else {
            pixmap = xcb_generate_id(c);
            xcb_composite_name_window_pixmap(c, draw.window, pixmap);
            xcb_render_create_picture(c, picture, pixmap, source->second.format, 0, nullptr);
        }
        if (scaled)
            setScale(picture, plan.scale);
        xcb_render_composite(c, draw.blend ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, picture, XCB_NONE,
                             m_outputPicture, std::int16_t(draw.from.x()), std::int16_t(draw.from.y()), 0, 0,
                             std::int16_t(draw.to.x()), std::int16_t(draw.to.y()), std::uint16_t(draw.to.width()),
                             std::uint16_t(draw.to.height()));
        xcb_render_free_picture(c, picture);
        if (pixmap)
            xcb_free_pixmap(c, pixmap);
    }
    if (plan.cursor && m_cursorPicture) {
        if (scaled)
            setScale(m_cursorPicture, plan.scale);
        const auto& draw = *plan.cursor;
        xcb_render_composite(c, XCB_RENDER_PICT_OP_OVER, m_cursorPicture, XCB_NONE, m_outputPicture,
                             std::int16_t(draw.from.x()), std::int16_t(draw.from.y()), 0, 0, std::int16_t(draw.to.x()),
                             std::int16_t(draw.to.y()), std::uint16_t(draw.to.width()),
                             std::uint16_t(draw.to.height()));
    }

    return read(m_output, QPoint(0, 0), plan.output);
}

std::optional<X11Compositor::Image> X11Compositor::read(xcb_drawable_t drawable, QPoint at, QSize size)
{
    xcb_connection_t* c = m_connection.get();
    Image image;
    image.width = size.width();
    image.height = size.height();
    image.stride = image.width * 4;
    const auto x = std::int16_t(at.x()), y = std::int16_t(at.y());
    const auto w = std::uint16_t(image.width), h = std::uint16_t(image.height);
    Buffer& buffer = m_buffers[m_turn];
    m_turn = (m_turn + 1) % m_buffers.size();
    if (buffer.shared) {
        auto reply = adoptReply(xcb_shm_get_image_reply(
            c, xcb_shm_get_image(c, drawable, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, buffer.segment, 0), nullptr));
        if (!reply)
            return std::nullopt;
        image.data = buffer.shared;
    } else {
        auto reply = adoptReply(
            xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, w, h, ~0u), nullptr));
        if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) < buffer.fallback.size())
            return std::nullopt;
        std::memcpy(buffer.fallback.data(), xcb_get_image_data(reply.get()), buffer.fallback.size());
        image.data = buffer.fallback.data();
    }
    return image;
}

} // namespace kavo
