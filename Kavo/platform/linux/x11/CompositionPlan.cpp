#include "Kavo/platform/linux/x11/CompositionPlan.h"

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

using Scene = CompositionScene;

// Root coordinates to frame pixels.
struct Mapping {
    QRect source;
    QRect content;
    double scale = 1.0;

    int x(double rootX) const { return content.x() + int(std::lround((rootX - source.x()) * scale)); }
    int y(double rootY) const { return content.y() + int(std::lround((rootY - source.y()) * scale)); }

    // A pixmap at pixmapRect, shown where it lies within the source.
    std::optional<CompositionPlan::Draw> draw(std::uint32_t window, const QRect& pixmapRect, const QRect& shown,
                                              bool blend) const
    {
        const QRect visible = shown.intersected(source);
        if (visible.isEmpty())
            return std::nullopt;
        const QRect to(QPoint(x(visible.left()), y(visible.top())),
                       QPoint(x(visible.left() + visible.width()) - 1, y(visible.top() + visible.height()) - 1));
        if (to.isEmpty())
            return std::nullopt;
        // The pixmap's origin in frame pixels; the draw starts that far into the scaled pixmap.
        const QPoint from(to.x() - x(pixmapRect.x()), to.y() - y(pixmapRect.y()));
        return CompositionPlan::Draw{window, to, from, blend};
    }
};

bool excluded(const Scene& scene, const Scene::TopLevel& top)
{
    return scene.excluded.contains(top.window) || (top.client && scene.excluded.contains(top.client->window));
}

const Scene::Client* findClient(const Scene& scene, std::uint32_t window, const Scene::TopLevel** top = nullptr)
{
    for (const auto& t : scene.stack)
        if (t.client && t.client->window == window) {
            if (top)
                *top = &t;
            return &*t.client;
        }
    return nullptr;
}

// The part of the content that is recorded: the source rectangle is relative to the content's
// origin, and never reaches outside it.
QRect sourceWithin(const QRect& content, const std::optional<QRectF>& sourceRect)
{
    if (!sourceRect)
        return content;
    const QRect relative = sourceRect->translated(content.topLeft()).toAlignedRect();
    return relative.intersected(content);
}

Mapping fit(const QRect& source, QSize output)
{
    Mapping m;
    m.source = source;
    m.scale = std::min(double(output.width()) / source.width(), double(output.height()) / source.height());
    const int width = std::clamp(int(std::lround(source.width() * m.scale)), 1, output.width());
    const int height = std::clamp(int(std::lround(source.height() * m.scale)), 1, output.height());
    m.content = QRect((output.width() - width) / 2, (output.height() - height) / 2, width, height);
    return m;
}

} // namespace

bool CompositionPlan::fromScreen() const
{
    return root != 0 && draws.size() == 1 && draws.first().window == root;
}

QList<std::uint32_t> CompositionPlan::windows() const
{
    QList<std::uint32_t> result;
    for (const auto& d : draws)
        result.append(d.window);
    return result;
}

CompositionPlan CompositionPlan::make(const ContentFilter& filter, const StreamConfiguration& configuration,
                                      const CompositionScene& scene)
{
    CompositionPlan plan;
    plan.root = scene.root;
    plan.output = QSize(configuration.width, configuration.height);
    if (plan.output.isEmpty())
        return plan;

    QRect content;
    const Scene::Client* window = nullptr;
    if (filter.kind == ContentFilter::Kind::window) {
        const Scene::TopLevel* top = nullptr;
        window = findClient(scene, filter.windowID, &top);
        if (!window || !window->viewable || excluded(scene, *top))
            return plan;
        content = window->bounds;
    } else if (filter.kind == ContentFilter::Kind::display || filter.kind == ContentFilter::Kind::applicationOnDisplay) {
        const auto display = std::find_if(scene.displays.begin(), scene.displays.end(),
                                          [&](const ShareableDisplay& d) { return d.displayID == filter.displayID; });
        if (display == scene.displays.end()) {
            plan.outcome = Outcome::noSource;
            return plan;
        }
        content = display->frame.toAlignedRect();
    } else {
        return plan;
    }

    plan.source = sourceWithin(content, configuration.sourceRect);
    if (plan.source.isEmpty())
        return plan;
    // A video's sizes are even: an odd source loses its last column or row rather than being
    // scaled by a fraction of a pixel, which would blur every frame and darken its edges.
    const QSize trimmed = plan.source.size() - plan.output;
    if (trimmed.width() >= 0 && trimmed.width() <= 1 && trimmed.height() >= 0 && trimmed.height() <= 1)
        plan.source.setSize(plan.output);
    const Mapping mapping = fit(plan.source, plan.output);
    plan.content = mapping.content;
    plan.scale = mapping.scale;
    plan.outcome = Outcome::compose;

    auto add = [&](std::uint32_t id, const QRect& pixmapRect, const QRect& shown, bool blend) {
        if (auto draw = mapping.draw(id, pixmapRect, shown, blend))
            plan.draws.append(*draw);
    };

    switch (filter.kind) {
    case ContentFilter::Kind::window:
        // The window alone, wherever it is and whatever covers it; its shadow frame is left out.
        add(window->window, window->pixmapRect, window->bounds, false);
        break;
    case ContentFilter::Kind::display: {
        // Everything on screen, decorations included. With no excluded window on the display
        // that is the screen itself; otherwise the windows are drawn one by one without it.
        const bool hiding = scene.root == 0 || std::any_of(scene.stack.begin(), scene.stack.end(), [&](const auto& top) {
            return top.viewable && excluded(scene, top) && top.pixmapRect.intersects(plan.source);
        });
        if (!hiding) {
            // The root's pixmap is the whole screen, at the root's origin.
            add(scene.root, QRect(0, 0, content.right() + 1, content.bottom() + 1), content, false);
            break;
        }
        for (const auto& top : scene.stack)
            if (top.viewable && !excluded(scene, top))
                add(top.window, top.pixmapRect, top.pixmapRect, top.hasAlpha);
        break;
    }
    case ContentFilter::Kind::applicationOnDisplay:
        // Only the application's own windows and pop-ups, without the window manager's frames.
        for (const auto& top : scene.stack) {
            if (!top.viewable || !top.client || excluded(scene, top))
                continue;
            const auto& client = *top.client;
            if (client.viewable && filter.pid > 0 && client.pid == filter.pid)
                add(client.window, client.pixmapRect, client.pixmapRect, client.hasAlpha);
        }
        break;
    case ContentFilter::Kind::none:
        break;
    }

    // Whatever lies below an opaque window that fills the whole frame is never seen.
    const QRect frame(QPoint(0, 0), plan.output);
    for (qsizetype i = plan.draws.size() - 1; i > 0; --i) {
        if (!plan.draws[i].blend && plan.draws[i].to == frame) {
            plan.draws.remove(0, i);
            break;
        }
    }

    if (configuration.showsCursor && scene.cursor && !scene.cursor->size.isEmpty()) {
        const QRect image(scene.cursor->position - scene.cursor->hotspot, scene.cursor->size);
        plan.cursor = mapping.draw(0, image, image, true);
    }
    return plan;
}

} // namespace kavo
