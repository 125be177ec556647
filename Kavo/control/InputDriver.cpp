#include "Kavo/control/InputDriver.h"

#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/InputError.h"
#include "Kavo/control/OutlineRules.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/WindowLevel.h"
#include "Kavo/platform/WindowServer.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>

namespace kavo {

using namespace std::chrono_literals;

namespace {


constexpr auto glideStep = 16ms;
constexpr auto glideSettle = 400ms;
// Apart by more than the toolkits' double-click time (400 ms in Qt and GTK), so that a retry
// is a single click again: an X11 button event carries no click count.
constexpr auto focusRetrySpacing = 300ms;
constexpr int webAncestorLimit = 40;
constexpr int windowSearchLimit = 1500;
// Guards the walk up from the element at a point against a parent chain that loops.
constexpr int ancestorLimit = 500;
constexpr int scrollBarSteps = 8;
constexpr int wheelSteps = 24;
// Wheel deltas are 32-bit: a step never comes near that.
constexpr double wheelLimit = 1.0e7;

// Left and top edges inside, right and bottom edges outside.
bool holds(const QRectF& frame, QPointF point)
{
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top()
        && point.y() < frame.bottom();
}

double smoothStep(double t) { return t * t * (3 - 2 * t); }

InputDriver::Random ownRandom()
{
    auto engine = std::make_shared<std::mt19937_64>(std::random_device {}());
    return [engine](double low, double high) {
        return std::uniform_real_distribution<double>(low, std::nextafter(high, high + 1))(*engine);
    };
}

std::chrono::nanoseconds sinceStart(const QDateTime& started, Clock& clock)
{
    const qint64 ago = std::max<qint64>(0, started.msecsTo(clock.now()));
    return clock.monotonic() - std::chrono::milliseconds(ago);
}

} // namespace

InputDriver::InputDriver(AccessibilityOutline& reader, Services services, std::optional<QDateTime> started,
                         Cancellation cancellation)
    : m_reader(reader),
      m_accessibility(services.accessibility),
      m_windows(services.windows),
      m_events(services.events),
      m_clock(services.clock),
      m_random(services.random ? std::move(services.random) : ownRandom()),
      m_cancellation(std::move(cancellation)),
      m_pid(reader.pid()),
      m_started(started.value_or(services.clock.now())),
      m_startedMonotonic(sinceStart(m_started, services.clock))
{
}

// --- records and waits ----------------------------------------------------------------------

qint64 InputDriver::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.monotonic() - m_startedMonotonic).count();
}

void InputDriver::checkCancelled() const { m_cancellation.check(); }

void InputDriver::wait(std::chrono::nanoseconds duration)
{
    checkCancelled();
    m_clock.sleepBlocking(duration);
}

void InputDriver::markPress()
{
    const QPointF at = m_cursor.value_or(QPointF());
    m_telemetry.append({at.x(), at.y(), now(), QStringLiteral("click")});
}

void InputDriver::markTyping()
{
    if (m_cursor)
        m_telemetry.append({m_cursor->x(), m_cursor->y(), now(), QStringLiteral("move")});
}

void InputDriver::record(const QString& type, const OutlineTarget* target, const QRectF& window,
                         const QVariantMap& extra)
{
    QVariantMap entry {{QStringLiteral("type"), type}, {QStringLiteral("atMs"), now()}};
    if (target) {
        entry.insert(QStringLiteral("frame"), target->frame.translated(-window.topLeft()));
        entry.insert(QStringLiteral("element"), target->label);
    }
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        if (!entry.contains(it.key()))
            entry.insert(it.key(), it.value());
    m_timeline.append(entry);
}

void InputDriver::check(AXError code, const QString& word)
{
    if (code != AXError::success)
        throw InputError::unsupported(QStringLiteral("%1 (%2)").arg(word).arg(int(code)));
}

bool InputDriver::frontmost()
{
    return m_reader.attribute(m_reader.app(), ax::attribute::frontmost).boolean().value_or(false);
}

QString InputDriver::role(const AXElement& element)
{
    return m_reader.attribute(element, ax::attribute::role).string().value_or(QString());
}

// --- glide -------------------------------------------------------------------------------------

void InputDriver::glide(QPointF to, const QRectF& window, const QString& kind)
{
    Q_UNUSED(kind);
    const QPointF goal = to - window.topLeft();
    const QPointF start = m_cursor.value_or(QPointF(window.width() / 2, window.height() / 2));
    const double distance = QLineF(start, goal).length();
    const double duration = std::min(distance * 0.5 + 550, 1200.0);
    const int steps = std::max(2, int(std::round(duration / 16)));
    const qint64 at = now();
    for (int i = 1; i <= steps; ++i) {
        const QPointF point = start + (goal - start) * smoothStep(double(i) / steps);
        m_telemetry.append({point.x(), point.y(), at + 16 * i, QStringLiteral("move")});
    }
    m_cursor = goal;
    // The samples lie ahead of the present: the wait lets the viewer's pointer arrive, a step at
    // a time so that a cancellation stops it.
    for (int i = 0; i < steps; ++i)
        wait(glideStep);
    wait(glideSettle);
}

// --- real clicks and hit tests ---------------------------------------------------------------

void InputDriver::clickAt(QPointF point)
{
    checkCancelled();
    // What the click focuses is unknown: the element there, as far as anyone can tell.
    m_focused = ownedElementAt(point).value_or(AXElement());
    const auto before = m_events.pointerPosition();
    // Once started, the click is completed and the pointer put back, cancelled or not.
    if (m_events.postMouse(EventPoster::MouseEvent::moved, point))
        m_clock.sleepBlocking(30ms);
    if (m_events.postMouse(EventPoster::MouseEvent::leftDown, point))
        m_clock.sleepBlocking(50ms);
    if (m_events.postMouse(EventPoster::MouseEvent::leftUp, point))
        m_clock.sleepBlocking(50ms);
    if (before)
        m_events.warpPointer(*before);
}

std::optional<AXElement> InputDriver::ownedElementAt(QPointF point)
{
    const auto hit = m_accessibility.elementAtPosition(point);
    if (!hit.ok() || hit.value.isNull())
        return std::nullopt;
    const auto owner = m_accessibility.pid(hit.value);
    if (!owner.ok() || owner.value != m_pid)
        return std::nullopt;
    const auto shared = m_reader.windowID();
    if (!shared)
        return hit.value;
    // The process owning the element is not enough: another window of the same application
    // may lie over the shared one there.
    for (const WindowInfo& window : m_windows.onScreenWindows()) {
        if (!holds(window.bounds, point))
            continue;
        if (window.number == *shared || (window.ownerPID == m_pid && window.layer != WindowLevel::normal))
            return hit.value;
        return std::nullopt;
    }
    return std::nullopt;
}

bool InputDriver::ownsPoint(QPointF point) { return ownedElementAt(point).has_value(); }

bool InputDriver::isWebContent(const AXElement& element)
{
    AXElement current = element;
    for (int examined = 0; examined < webAncestorLimit; ++examined) {
        if (role(current) == ax::role::webArea)
            return true;
        const auto parent = m_reader.attribute(current, ax::attribute::parent).element();
        if (!parent || parent->isNull())
            return false;
        current = *parent;
    }
    return false;
}

void InputDriver::focusByClicking(const OutlineTarget& target)
{
    const QPointF centre = target.frame.center();
    m_focused = target.element;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            wait(focusRetrySpacing);
        clickAt(centre);
        wait(200ms);
        if (m_reader.attribute(target.element, ax::attribute::focused).boolean().value_or(false))
            return;
    }
}

// --- click on a target -------------------------------------------------------------------------

void InputDriver::click(const OutlineTarget& target, const QRectF& window)
{
    const QPointF centre = target.frame.center();
    glide(centre, window, QStringLiteral("click"));
    QStringList actions;
    if (!target.visual) {
        const auto names = m_accessibility.copyActionNames(target.element);
        if (names.ok())
            actions = names.value;
    }
    const bool front = frontmost();
    markPress();

    const bool field = target.role == u"textbox" || target.role == u"searchbox";
    if (target.visual) {
        if (!ownsPoint(centre))
            throw InputError::refused(QStringLiteral("the window is not on screen"));
        clickAt(centre);
    } else if (!field && front && holds(window, centre) && ownsPoint(centre) && isWebContent(target.element)) {
        clickAt(centre);
    } else if (field) {
        // A text field is focused, never "pressed": GTK's entries offer their activation (the
        // Return key's meaning) under that name. GTK 4 takes no focus request through the
        // accessibility service: its field is clicked for real, as the user would.
        const AXError focused = m_accessibility.setAttributeValue(target.element, ax::attribute::focused, true);
        if (focused != AXError::success) {
            if (!(holds(window, centre) && ownsPoint(centre)))
                check(focused, QStringLiteral("focus"));
            clickAt(centre);
        }
    } else if (actions.contains(ax::action::press)) {
        check(m_accessibility.performAction(target.element, ax::action::press), QStringLiteral("press"));
    } else if (target.role == u"row" || target.role == u"cell") {
        check(m_accessibility.setAttributeValue(target.element, ax::attribute::selected, true),
              QStringLiteral("select row"));
    } else if (target.role == u"combobox") {
        check(m_accessibility.setAttributeValue(target.element, ax::attribute::focused, true),
              QStringLiteral("focus"));
    } else if (target.frame.width() >= 2 && target.frame.height() >= 2 && holds(window, centre) && ownsPoint(centre)) {
        clickAt(centre);
    } else {
        throw InputError::unsupported(QStringLiteral("click on ") + target.role);
    }
    if (!target.visual)
        m_focused = target.element;
    record(QStringLiteral("click"), &target, window);
}

// --- scrolling ---------------------------------------------------------------------------------

void InputDriver::scroll(QPointF at, const QString& direction, double amount, const QRectF& window)
{
    const QPointF point = window.topLeft() + at;
    const auto hit = ownedElementAt(point);
    std::optional<AXElement> candidate;
    if (hit) {
        AXElement current = *hit;
        for (int i = 0; i < ancestorLimit && !current.isNull(); ++i) {
            if (isScrollArea(role(current))) {
                candidate = current;
                break;
            }
            current = m_reader.attribute(current, ax::attribute::parent).element().value_or(AXElement());
        }
    }
    const bool vertical = direction == u"up" || direction == u"down";
    const double sign = direction == u"down" || direction == u"right" ? 1.0 : -1.0;
    const QString barAttribute = vertical ? ax::attribute::verticalScrollBar : ax::attribute::horizontalScrollBar;

    if (frontmost() && holds(window, point) && hit) {
        const bool hasBar = candidate && m_reader.attribute(*candidate, barAttribute).element().has_value();
        if (hasBar)
            scrollByBar(*candidate, vertical, sign, amount, window);
        else
            scrollByWheel(point, vertical, sign, amount, window);
        return;
    }
    if (!candidate)
        candidate = largestScrollArea();
    if (!candidate)
        throw InputError::notFound(QStringLiteral("scroll area"));
    // Browsers put no scroll bars on the bus: their document moves its content instead.
    if (role(*candidate) == ax::role::webArea && !m_reader.attribute(*candidate, barAttribute).element())
        scrollByContent(*candidate, vertical, sign, amount, window);
    else
        scrollByBar(*candidate, vertical, sign, amount, window);
}

bool InputDriver::isScrollArea(const QString& role)
{
    // A web page's document scrolls itself, without a scroll area around it.
    return role == ax::role::scrollArea || role == ax::role::webArea;
}

void InputDriver::visitWindow(const QStringList& attributes,
                              const std::function<void(const AXElement&, const AXValues&)>& visit)
{
    const auto root = m_reader.window();
    if (!root)
        return;
    QStringList names = attributes;
    names.append(ax::attribute::children);
    std::deque<AXElement> queue {*root};
    for (int visited = 0; visited < windowSearchLimit && !queue.empty(); ++visited) {
        const AXElement element = queue.front();
        queue.pop_front();
        const AXValues values = m_reader.attributes(element, names);
        visit(element, values);
        for (const AXElement& child : values.value(ax::attribute::children).elements().value_or(QList<AXElement>()))
            queue.push_back(child);
    }
}

std::optional<AXElement> InputDriver::largestScrollArea()
{
    std::optional<AXElement> best;
    double bestArea = 0;
    visitWindow({ax::attribute::role}, [&](const AXElement& element, const AXValues& values) {
        if (!isScrollArea(values.value(ax::attribute::role).string().value_or(QString())))
            return;
        if (const auto frame = m_reader.frame(element)) {
            const double area = frame->width() * frame->height();
            if (area > bestArea) {
                best = element;
                bestArea = area;
            }
        }
    });
    return best;
}

void InputDriver::scrollByBar(const AXElement& area, bool vertical, double sign, double amount, const QRectF& window)
{
    const auto bar = m_reader.attribute(area, vertical ? ax::attribute::verticalScrollBar
                                                       : ax::attribute::horizontalScrollBar)
                         .element();
    if (!bar || bar->isNull())
        throw InputError::unsupported(QStringLiteral("no scroll bar"));
    const double start = m_reader.attribute(*bar, ax::attribute::value).number().value_or(0);
    const QRectF frame = m_reader.frame(area).value_or(window);
    const double visible = vertical ? frame.height() : frame.width();
    double content = 2 * visible;
    const auto contents = m_reader.attribute(area, ax::attribute::contents).elements();
    if (contents && !contents->isEmpty())
        if (const auto contentFrame = m_reader.frame(contents->front()))
            content = vertical ? contentFrame->height() : contentFrame->width();
    const double range = std::max(content - visible, 1.0);
    double goal = start + sign * amount / range;
    goal = std::isnan(goal) ? 0 : std::clamp(goal, 0.0, 1.0);

    bool anyWritten = false;
    for (int i = 1; i <= scrollBarSteps; ++i) {
        checkCancelled();
        const double value = start + (goal - start) * i / scrollBarSteps;
        anyWritten = m_accessibility.setAttributeValue(*bar, ax::attribute::value, value) == AXError::success || anyWritten;
        m_clock.sleepBlocking(30ms);
    }
    // Writes can be refused or ignored without an error: a bar that should have moved and did
    // not is a failure, not a scroll.
    if (goal != start) {
        const auto after = m_reader.attribute(*bar, ax::attribute::value).number();
        if (after ? std::abs(*after - start) < 1e-9 : !anyWritten)
            throw InputError::unsupported(QStringLiteral("the scroll bar did not move"));
    }
    record(QStringLiteral("scroll"), nullptr, window);
}

void InputDriver::scrollByContent(const AXElement& area, bool vertical, double sign, double amount, const QRectF& window)
{
    // The document's frame is its visible part; where its children lie tells how far it can
    // move each way.
    const QRectF frame = m_reader.frame(area).value_or(window);
    const QList<AXElement> children = m_reader.attribute(area, ax::attribute::children).elements().value_or(QList<AXElement>());
    QRectF content = frame;
    std::optional<std::pair<AXElement, QRectF>> anchor;
    const QList<AXValues> places = m_reader.attributes(children, {ax::attribute::position, ax::attribute::size});
    for (qsizetype i = 0; i < children.size() && i < places.size(); ++i) {
        const auto child = OutlineRules::rect(places[i].value(ax::attribute::position), places[i].value(ax::attribute::size));
        if (!child || child->isEmpty())
            continue;
        content = content.united(*child);
        // A child in view: the places of those far outside it may be out of date.
        if (!anchor && child->intersects(frame))
            anchor = {children[i], *child};
    }
    const double before = vertical ? frame.top() - content.top() : frame.left() - content.left();
    const double after = vertical ? content.bottom() - frame.bottom() : content.right() - frame.right();
    const double wanted = std::isfinite(amount) ? sign * amount : 0.0;
    const double distance = std::clamp(wanted, -std::max(before, 0.0), std::max(after, 0.0));
    if (distance != 0) {
        if (!anchor)
            throw InputError::unsupported(QStringLiteral("no content to scroll"));
        const QPointF start = anchor->second.topLeft();
        const QPointF step = vertical ? QPointF(0, distance) : QPointF(distance, 0);
        // Moving a child of the document moves the whole page under it.
        for (int i = 1; i <= scrollBarSteps; ++i) {
            checkCancelled();
            m_accessibility.setAttributeValue(anchor->first, ax::attribute::position, AXValue(start - step * i / scrollBarSteps));
            m_clock.sleepBlocking(30ms);
        }
        if (m_reader.frame(anchor->first).value_or(anchor->second).topLeft() == start)
            throw InputError::unsupported(QStringLiteral("the page did not move"));
    }
    record(QStringLiteral("scroll"), nullptr, window);
}

void InputDriver::scrollByWheel(QPointF point, bool vertical, double sign, double amount, const QRectF& window)
{
    glide(point, window);
    const double total = std::isfinite(amount) ? std::clamp(sign * amount, -wheelLimit, wheelLimit) : 0.0;
    double sent = 0;
    for (int i = 1; i <= wheelSteps; ++i) {
        checkCancelled();
        const qint32 delta = qint32(std::round(total * smoothStep(double(i) / wheelSteps) - sent));
        sent += delta;
        m_events.postWheel(point, vertical ? -delta : 0, vertical ? 0 : -delta);
        m_clock.sleepBlocking(22ms);
    }
    wait(200ms);
    record(QStringLiteral("scroll"), nullptr, window);
}

} // namespace kavo
