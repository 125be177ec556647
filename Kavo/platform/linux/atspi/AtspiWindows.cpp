#include "Kavo/platform/linux/atspi/AtspiWindows.h"

#include "Kavo/platform/WindowLevel.h"
#include "Kavo/platform/linux/atspi/AtspiInterfaces.h"
#include "Kavo/platform/linux/atspi/AtspiNode.h"
#include "Kavo/platform/linux/atspi/AtspiReply.h"
#include "Kavo/platform/linux/x11/X11WindowControl.h"

#include <cmath>

namespace kavo::atspi {

namespace {

constexpr double windowTolerance = 3.0;
constexpr int searchLimit = 3000;

bool near(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) < windowTolerance && std::abs(a.y() - b.y()) < windowTolerance
        && std::abs(a.width() - b.width()) < windowTolerance && std::abs(a.height() - b.height()) < windowTolerance;
}

} // namespace

std::vector<std::pair<AtspiWindows::Target, ElementFacts>> AtspiWindows::windowsOf(const Target& app, const Needs& needs)
{
    Needs appNeeds;
    appNeeds.children = true;
    appNeeds.recentChildren = needs.recentChildren;
    auto read = m_reader.read(app, appNeeds);
    std::vector<std::pair<Target, ElementFacts>> found;
    if (!read.ok() || !read.value.children)
        return found;
    std::vector<Target> targets;
    for (const AXElement& window : *read.value.children)
        if (auto t = m_reader.target(window); t.ok())
            targets.push_back(t.value);
    auto facts = m_reader.readMany(targets, needs);
    for (std::size_t i = 0; i < facts.size(); ++i)
        if (facts[i].ok())
            found.emplace_back(targets[i], std::move(facts[i].value));
    return found;
}

AXElement AtspiWindows::elementOf(const Target& t) const { return AtspiNode::element(t.bus, t.path, t.pid, t.place); }

AXResult<AXValue> AtspiWindows::focusedWindow(const Target& app)
{
    if (!app.isApplication())
        return AXResult<AXValue>::failure(AXError::attributeUnsupported);
    Needs needs;
    needs.states = true;
    for (const auto& [window, facts] : windowsOf(app, needs))
        if (facts.facts.states.has(State::active))
            return AXResult<AXValue>::success(AXValue(elementOf(window)));
    return AXResult<AXValue>::failure(AXError::noValue);
}

// Breadth-first through the showing part of a tree, one round of calls per level.
std::optional<AtspiWindows::Target> AtspiWindows::search(std::vector<Target> level, const Needs& needs,
                             const std::function<bool(const ElementFacts&)>& wanted, int maxDepth)
{
    int visited = 0;
    for (int depth = 0; depth <= maxDepth && !level.empty() && visited < searchLimit; ++depth) {
        const auto facts = m_reader.readMany(level, needs);
        std::vector<Target> next;
        for (std::size_t i = 0; i < facts.size(); ++i) {
            ++visited;
            if (!facts[i].ok())
                continue;
            if (wanted(facts[i].value))
                return level[i];
            if (needs.states && !facts[i].value.facts.states.has(State::showing))
                continue;
            for (const AXElement& child : facts[i].value.children.value_or(QList<AXElement>()))
                if (auto t = m_reader.target(child); t.ok())
                    next.push_back(t.value);
        }
        level = std::move(next);
    }
    return std::nullopt;
}

AXResult<AXValue> AtspiWindows::menuBar(const Target& app, bool treeJustRead)
{
    if (!app.isApplication())
        return AXResult<AXValue>::failure(AXError::attributeUnsupported);
    Needs needs;
    needs.children = true;
    // Right after a walk of the windows, their trees as the walk found them are searched again
    // without asking for them once more.
    needs.recentChildren = treeJustRead;
    std::vector<Target> windowTargets;
    for (auto& [window, facts] : windowsOf(app, needs))
        windowTargets.push_back(window);
    // The menu bar sits inside a window on Linux, a few levels down at most.
    const auto found = search(windowTargets, needs,
                              [](const ElementFacts& facts) { return facts.facts.role == Role::menuBar; }, 4);
    if (!found)
        return AXResult<AXValue>::failure(AXError::noValue);
    return AXResult<AXValue>::success(AXValue(elementOf(*found)));
}

AXResult<AXValue> AtspiWindows::focusedElement(const Target& app)
{
    if (!app.isApplication())
        return AXResult<AXValue>::failure(AXError::attributeUnsupported);
    Needs needs;
    needs.states = true;
    needs.children = true;
    std::vector<Target> active;
    const auto windows = windowsOf(app, needs);
    for (const auto& [window, facts] : windows)
        if (facts.facts.states.has(State::active))
            active.push_back(window);
    if (active.empty()) {
        if (const auto window = activeOnScreen(app, windows))
            active.push_back(*window);
    }
    if (active.empty())
        return AXResult<AXValue>::failure(AXError::noValue);
    const auto found = search(active, needs, [](const ElementFacts& facts) {
        return facts.facts.states.has(State::focused) && !facts.facts.topLevel;
    }, 60);
    if (!found)
        return AXResult<AXValue>::success(AXValue(elementOf(active.front())));
    return AXResult<AXValue>::success(AXValue(elementOf(*found)));
}

std::optional<AtspiWindows::Target>
AtspiWindows::activeOnScreen(const Target& app, const std::vector<std::pair<Target, ElementFacts>>& windows)
{
    const auto number = m_x11.activeWindow();
    if (!number)
        return std::nullopt;
    const auto info = m_windows.window(*number);
    if (!info || info->ownerPID != app.pid)
        return std::nullopt;
    std::vector<Target> targets;
    for (const auto& [window, facts] : windows)
        targets.push_back(window);
    Needs needs;
    needs.extents = true;
    needs.name = true;
    const auto placed = m_reader.readMany(targets, needs);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i].ok() || !placed[i].value.extents)
            continue;
        const auto listedWindow = listed(app.pid, *placed[i].value.extents, placed[i].value.facts.name);
        if (listedWindow && listedWindow->number == *number)
            return targets[i];
    }
    return std::nullopt;
}

AXResult<AXValue> AtspiWindows::frontmost(const Target& app)
{
    if (!app.isApplication())
        return AXResult<AXValue>::failure(AXError::attributeUnsupported);
    const auto active = m_x11.activeWindow();
    if (!active)
        return AXResult<AXValue>::success(AXValue(false));
    const auto info = m_windows.window(*active);
    return AXResult<AXValue>::success(AXValue(info && info->ownerPID == app.pid));
}

// The window-list window of an accessible window: same owner, same client area.
std::optional<WindowInfo> AtspiWindows::windowInfo(const Target& window)
{
    if (!window.place.topLevel && window.placeKnown)
        return std::nullopt;
    Needs needs;
    needs.extents = true;
    needs.name = true;
    const auto facts = m_reader.read(window, needs);
    if (!facts.ok() || !facts.value.extents)
        return std::nullopt;
    return listed(window.pid, *facts.value.extents, facts.value.facts.name);
}

std::optional<WindowInfo> AtspiWindows::listed(qint32 pid, const QRect& extents, const std::optional<QString>& name)
{
    return listed(m_windows.onScreenWindows(), pid, extents, name);
}

std::future<QList<WindowInfo>> AtspiWindows::listAhead()
{
    return std::async(std::launch::async, [&windows = m_windows] { return windows.onScreenWindows(); });
}

std::optional<WindowInfo> AtspiWindows::listed(const QList<WindowInfo>& windows, qint32 pid, const QRect& extents,
                                               const std::optional<QString>& name)
{
    const QRectF frame(extents);
    const auto sameSize = [&](const QRectF& bounds) {
        return std::abs(bounds.width() - frame.width()) < windowTolerance
            && std::abs(bounds.height() - frame.height()) < windowTolerance;
    };
    std::optional<WindowInfo> sameFrame, sameName, around;
    int arounds = 0;
    for (const WindowInfo& info : windows) {
        if (info.ownerPID != pid || info.layer != WindowLevel::normal)
            continue;
        const bool named = name && info.name == *name;
        if (near(info.bounds, frame)) {
            if (named)
                return info;
            if (!sameFrame)
                sameFrame = info;
            continue;
        }
        // A toolkit may give the frame the window manager draws around the client area, or
        // count from the window's own corner (GTK 4 on X11 knows no screen positions).
        if (!frame.contains(info.bounds) && !sameSize(info.bounds))
            continue;
        if (named && !sameName)
            sameName = info;
        ++arounds;
        around = info;
    }
    if (sameFrame)
        return sameFrame;
    if (sameName)
        return sameName;
    return arounds == 1 ? around : std::nullopt;
}

QPoint AtspiWindows::offset(const QRect& extents, const WindowInfo& listed)
{
    const QRect client = listed.bounds.toRect();
    if (extents.size() != client.size())
        return {};
    return client.topLeft() - extents.topLeft();
}

AXResult<AXValue> AtspiWindows::fullScreen(const Target& window)
{
    const auto info = windowInfo(window);
    if (!info)
        return AXResult<AXValue>::failure(AXError::attributeUnsupported);
    const auto full = m_x11.isFullScreen(info->number);
    return full ? AXResult<AXValue>::success(AXValue(*full)) : AXResult<AXValue>::failure(AXError::cannotComplete);
}

AXResult<AXElement> AtspiWindows::elementAt(QPointF point)
{
    const QPoint at = point.toPoint();
    std::optional<WindowInfo> top;
    for (const WindowInfo& info : m_windows.onScreenWindows())
        if (info.bounds.contains(point)) {
            top = info;
            break;
        }
    if (!top || top->ownerPID <= 0)
        return AXResult<AXElement>::failure(AXError::noValue);
    auto app = m_reader.target(AtspiNode::application(qint32(top->ownerPID)));
    if (!app.ok())
        return AXResult<AXElement>::failure(AXError::noValue);

    Needs needs;
    needs.extents = true;
    needs.states = true;
    needs.children = true;
    const auto topLevels = windowsOf(app.value, needs);
    std::optional<Target> start;
    if (top->layer == WindowLevel::normal) {
        // The accessible window of that very window, else any that holds the point.
        for (const auto& [window, facts] : topLevels)
            if (facts.extents && near(QRectF(*facts.extents), top->bounds)) {
                start = window;
                break;
            }
        for (const auto& [window, facts] : topLevels)
            if (!start && facts.extents && facts.extents->contains(at))
                start = window;
    }
    if (!start) {
        // A pop-up (a menu, a combo box's list) is a window of its own on screen but may sit
        // anywhere in the application's tree: find the showing one that holds the point.
        std::vector<Target> level;
        for (const auto& [window, facts] : topLevels)
            level.push_back(window);
        start = search(level, needs, [at](const ElementFacts& facts) {
            const Role role = facts.facts.role;
            const bool popup = role == Role::popupMenu || role == Role::menu || role == Role::window
                || role == Role::toolTip || role == Role::list || role == Role::listBox;
            return popup && !facts.facts.topLevel && facts.facts.states.has(State::showing) && facts.extents
                && facts.extents->contains(at);
        }, 60);
    }
    if (!start && top->layer != WindowLevel::normal) {
        std::vector<Target> windowTargets;
        for (const auto& [window, facts] : topLevels)
            windowTargets.push_back(window);
        // The menu of a GTK 4 pop-up itself: its toolkit finds no element at a point on the screen.
        if (const auto menu = openMenuOfBarItem(windowTargets, top->bounds))
            return AXResult<AXElement>::success(elementOf(*menu));
        start = menuBarMenuItemAt(windowTargets, at);
    }
    if (!start)
        return AXResult<AXElement>::failure(AXError::noValue);
    // Down to the leaf: each step asks the element for its child at the point.
    Target current = *start;
    for (int step = 0; step < 64; ++step) {
        const auto reference = reply::reference(m_reader.call(
            current, interface::component, "GetAccessibleAtPoint", g_variant_new("(iiu)", at.x(), at.y(), screenCoordinates)));
        if (!reference || reference->second == AtspiNode::nullPath()
            || (reference->first == current.bus && reference->second == current.path))
            break;
        Target next;
        next.bus = reference->first;
        next.path = reference->second;
        next.pid = current.pid;
        current = next;
    }
    if (current.path == start->path)
        return AXResult<AXElement>::success(elementOf(current));
    return AXResult<AXElement>::success(m_reader.looseElement(current.bus, current.path, current.pid));
}

bool AtspiWindows::isWindow(const Target& target)
{
    if (target.placeKnown)
        return target.place.topLevel;
    Needs needs;
    needs.role = true;
    const auto facts = m_reader.read(target, needs);
    return facts.ok() && facts.value.facts.topLevel;
}

AXError AtspiWindows::setFrame(const Target& window, const AXValue& value, bool position)
{
    const auto info = windowInfo(window);
    if (!info)
        return AXError::attributeUnsupported;
    QRect area = info->bounds.toRect();
    if (position) {
        const auto point = value.point();
        if (!point)
            return AXError::illegalArgument;
        area.moveTopLeft(point->toPoint());
    } else {
        const auto size = value.size();
        if (!size)
            return AXError::illegalArgument;
        area.setSize(size->toSize());
    }
    return m_x11.moveResize(info->number, area, position, !position) ? AXError::success : AXError::cannotComplete;
}

std::vector<AtspiWindows::Target> AtspiWindows::menuBarChildren(const std::vector<Target>& windows)
{
    Needs needs;
    needs.children = true;
    const auto bar = search(windows, needs, [](const ElementFacts& facts) { return facts.facts.role == Role::menuBar; }, 4);
    if (!bar)
        return {};
    const auto barFacts = m_reader.read(*bar, needs);
    if (!barFacts.ok() || !barFacts.value.children)
        return {};
    std::vector<Target> children;
    for (const AXElement& child : *barFacts.value.children)
        if (auto t = m_reader.target(child); t.ok())
            children.push_back(t.value);
    return children;
}

std::optional<AtspiWindows::Target> AtspiWindows::menuBarMenuItemAt(const std::vector<Target>& windows, QPoint at)
{
    const std::vector<Target> menus = menuBarChildren(windows);
    Needs needs;
    needs.children = true;
    std::vector<Target> items;
    for (const auto& menu : m_reader.readMany(menus, needs))
        if (menu.ok() && menu.value.children)
            for (const AXElement& item : *menu.value.children)
                if (auto t = m_reader.target(item); t.ok())
                    items.push_back(t.value);
    Needs itemNeeds;
    itemNeeds.extents = true;
    const auto itemFacts = m_reader.readMany(items, itemNeeds);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (itemFacts[i].ok() && itemFacts[i].value.extents && itemFacts[i].value.extents->contains(at))
            return items[i];
    return std::nullopt;
}

std::optional<AtspiWindows::Target> AtspiWindows::openMenuOfBarItem(const std::vector<Target>& windows,
                                                                    const QRectF& popUp)
{
    const std::vector<Target> items = menuBarChildren(windows);
    Needs itemNeeds;
    itemNeeds.states = true;
    itemNeeds.children = true;
    const auto itemFacts = m_reader.readMany(items, itemNeeds);
    std::vector<Target> menus;
    std::vector<std::size_t> menuItem;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!itemFacts[i].ok() || !itemFacts[i].value.facts.states.has(State::expanded))
            continue;
        for (const AXElement& child : itemFacts[i].value.children.value_or(QList<AXElement>()))
            if (auto t = m_reader.target(child); t.ok()) {
                menus.push_back(t.value);
                menuItem.push_back(i);
            }
    }
    Needs menuNeeds;
    menuNeeds.extents = true;
    menuNeeds.states = true;
    const auto menuFacts = m_reader.readMany(menus, menuNeeds);
    for (std::size_t m = 0; m < menus.size(); ++m) {
        if (!menuFacts[m].ok() || !menuFacts[m].value.extents
            || !AtspiMapping::isOpenMenuOfItem(itemFacts[menuItem[m]].value.facts, menuFacts[m].value.facts,
                                              *menuFacts[m].value.extents, popUp.size()))
            continue;
        Target menu = menus[m];
        menu.place.parentRole = itemFacts[menuItem[m]].value.facts.role;
        menu.place.offset = popUp.topLeft().toPoint();
        menu.placeKnown = true;
        return menu;
    }
    return std::nullopt;
}

AXError AtspiWindows::raise(const Target& window)
{
    if (!isWindow(window))
        return AXError::actionUnsupported;
    const auto info = windowInfo(window);
    if (!info)
        return AXError::cannotComplete;
    return m_x11.raise(info->number) ? AXError::success : AXError::cannotComplete;
}

AXError AtspiWindows::makeMain(const Target& window)
{
    if (!isWindow(window))
        return AXError::attributeUnsupported;
    const auto info = windowInfo(window);
    if (!info)
        return AXError::cannotComplete;
    return m_x11.activate(info->number) ? AXError::success : AXError::cannotComplete;
}

AXError AtspiWindows::bringToFront(const Target& app)
{
    if (!app.isApplication())
        return AXError::attributeUnsupported;
    // The application's front window comes forward.
    for (const WindowInfo& candidate : m_windows.onScreenWindows())
        if (candidate.ownerPID == app.pid && candidate.layer == WindowLevel::normal)
            return m_x11.activate(candidate.number) ? AXError::success : AXError::cannotComplete;
    return AXError::cannotComplete;
}

} // namespace kavo::atspi
