#include "Kavo/control/AccessibilityOutline.h"

#include "Kavo/control/OutlineRules.h"
#include "Kavo/control/OutlineWalk.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/WindowLevel.h"
#include "Kavo/platform/WindowServer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

namespace kavo {

namespace {

using namespace std::chrono_literals;

// How far an accessibility frame may stray from the window-server bounds and still be the
// same window: toolkits round differently, and some report the frame a pixel or two off.
constexpr double frameTolerance = 3.0;

bool near(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) < frameTolerance && std::abs(a.y() - b.y()) < frameTolerance
        && std::abs(a.width() - b.width()) < frameTolerance && std::abs(a.height() - b.height()) < frameTolerance;
}

QString trimmedBlanks(const QString& text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

AccessibilityOutline::AccessibilityOutline(Accessibility& accessibility, WindowServer& windows, qint32 pid,
                                           std::optional<std::uint32_t> windowID, const IdentityDetector& identity)
    : m_accessibility(accessibility),
      m_windows(windows),
      m_pid(pid),
      m_windowID(windowID),
      m_app(accessibility.application(pid)),
      m_identity(identity)
{
    m_accessibility.setMessagingTimeout(m_app, 1000ms);
}

bool AccessibilityOutline::trusted(Accessibility& accessibility) { return accessibility.isProcessTrusted(); }

void AccessibilityOutline::enableFullTree()
{
    m_accessibility.setAttributeValue(m_app, QString(ax::attribute::manualAccessibility), true);
    m_accessibility.setAttributeValue(m_app, QString(ax::attribute::enhancedUserInterface), true);
}

AXValue AccessibilityOutline::attribute(const AXElement& element, const QString& name, AXReadHint hint) const
{
    AXResult<AXValue> result = m_accessibility.copyAttributeValue(element, name, hint);
    if (!result.ok() || result.value.isError())
        return {};
    return std::move(result.value);
}

namespace {

// A batch answer as a map: a name that could not be read has no entry.
AXValues valuesOf(const AXResult<QList<AXValue>>& result, const QStringList& names)
{
    AXValues values;
    if (!result.ok())
        return values;
    const qsizetype count = std::min(names.size(), result.value.size());
    for (qsizetype i = 0; i < count; ++i) {
        const AXValue& value = result.value[i];
        if (!value.isError() && !value.isAbsent())
            values.insert(names[i], value);
    }
    return values;
}

} // namespace

AXValues AccessibilityOutline::attributes(const AXElement& element, const QStringList& names, AXReadHint hint) const
{
    return valuesOf(m_accessibility.copyMultipleAttributeValues(element, names, hint), names);
}

QList<AXValues> AccessibilityOutline::attributes(const QList<AXElement>& elements, const QStringList& names,
                                                 AXReadHint hint) const
{
    const QList<AXResult<QList<AXValue>>> results = m_accessibility.copyAttributeValuesOfElements(elements, names, hint);
    QList<AXValues> values;
    values.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i)
        values.append(i < results.size() ? valuesOf(results[i], names) : AXValues());
    return values;
}

std::optional<QRectF> AccessibilityOutline::frame(const AXElement& of) const
{
    static const QString position = QString(ax::attribute::position);
    static const QString size = QString(ax::attribute::size);
    const AXValues values = attributes(of, {position, size});
    return OutlineRules::rect(values.value(position), values.value(size));
}

std::optional<QRectF> AccessibilityOutline::bounds(WindowServer& windows, std::uint32_t of)
{
    const std::optional<WindowInfo> window = windows.window(of);
    if (!window)
        return std::nullopt;
    return window->bounds;
}

std::optional<QString> AccessibilityOutline::title(WindowServer& windows, std::uint32_t of)
{
    // A window without a name has an empty one in the list; it counts as no name, as an
    // accessibility title that is empty counts as none.
    const std::optional<WindowInfo> window = windows.window(of);
    if (!window || window->name.isEmpty())
        return std::nullopt;
    return window->name;
}

namespace {
const QString positionAttribute = QString(ax::attribute::position);
const QString sizeAttribute = QString(ax::attribute::size);
const QString titleAttribute = QString(ax::attribute::title);
} // namespace

std::optional<AXElement> AccessibilityOutline::window() const
{
    const std::optional<Located> located = locate({positionAttribute, sizeAttribute, titleAttribute});
    return located ? std::optional<AXElement>(located->element) : std::nullopt;
}

std::optional<AccessibilityOutline::Located> AccessibilityOutline::locate(const QStringList& names,
                                                                           AXReadHint hint) const
{
    const QList<AXElement> windows = attribute(m_app, QString(ax::attribute::windows)).elements().value_or(QList<AXElement>());

    if (m_windowID) {
        // Only the shared window itself will do: falling back to whatever window is focused
        // would let the agent read and operate a window the user never shared.
        // Its bounds and title with one question to the window server.
        const std::optional<WindowInfo> shared = m_windows.window(*m_windowID);
        if (!shared)
            return std::nullopt;
        const QRectF bounds = shared->bounds;
        // A window without a name has an empty one in the list: no title.
        const std::optional<QString> title = shared->name.isEmpty() ? std::nullopt : std::optional(shared->name);
        // The frames and titles of all the windows, and whatever else is wanted, with one request.
        const QList<AXValues> values = attributes(windows, names, hint);
        const auto titleOf = [&](qsizetype i) { return values.value(i).value(titleAttribute).string(); };
        QList<qsizetype> candidates;
        for (qsizetype i = 0; i < windows.size(); ++i) {
            const std::optional<QRectF> elementFrame =
                OutlineRules::rect(values.value(i).value(positionAttribute), values.value(i).value(sizeAttribute));
            if (elementFrame && near(*elementFrame, bounds))
                candidates.append(i);
        }
        if (!candidates.isEmpty()) {
            for (const qsizetype candidate : candidates) {
                if (titleOf(candidate) == title)
                    return Located{windows[candidate], values.value(candidate)};
            }
            return Located{windows[candidates.first()], values.value(candidates.first())};
        }
        if (title) {
            for (qsizetype i = 0; i < windows.size(); ++i) {
                if (titleOf(i) == title)
                    return Located{windows[i], values.value(i)};
            }
        }
        return std::nullopt;
    }

    if (const std::optional<AXElement> focused = attribute(m_app, QString(ax::attribute::focusedWindow)).element();
        focused && !focused->isNull())
        return Located{*focused, {}};
    if (windows.isEmpty())
        return std::nullopt;
    return Located{windows.first(), {}};
}

std::optional<QString> AccessibilityOutline::document(const QString& inTitle)
{
    static const QString separator = QStringLiteral(" \u2014 ");
    static const QString unsavedMark = QStringLiteral("\u25CF ");
    const QStringList pieces = inTitle.split(separator);
    if (pieces.size() < 2)
        return std::nullopt;
    QString name = trimmedBlanks(pieces.first());
    if (name.isEmpty())
        return std::nullopt;
    if (name.startsWith(unsavedMark))
        name.remove(0, unsavedMark.size());
    return name;
}

std::optional<OutlineSnapshot> AccessibilityOutline::read(bool includeMenuBar)
{
    const auto start = std::chrono::steady_clock::now();
    // The search for the window reads what the walk reads of it, its frame and title among them.
    const std::optional<Located> window = locate(OutlineWalk::walkAttributes(), OutlineWalk::walkHint());
    if (!window)
        return std::nullopt;
    // The frame and the title together, unless finding the window read them already.
    AXValues values = window->values;
    const bool walkRead = OutlineRules::rect(values.value(positionAttribute), values.value(sizeAttribute)).has_value();
    if (!walkRead)
        values = attributes(window->element, {positionAttribute, sizeAttribute, titleAttribute});
    const std::optional<QRectF> frame = OutlineRules::rect(values.value(positionAttribute), values.value(sizeAttribute));
    if (!frame)
        return std::nullopt;
    const std::optional<QString> title = values.value(titleAttribute).string();
    m_document = title ? document(*title) : std::nullopt;

    // The window server lists the open pop-up menus while the walk waits on the bus.
    std::future<QList<QRectF>> menus =
        std::async(std::launch::async, [this, around = *frame] { return openMenus(m_windows, m_pid, around); });
    OutlineWalk walk(*this, m_accessibility, m_identity, *frame, m_document);
    if (walkRead)
        walk.walkWindow(window->element, std::move(values));
    else
        walk.walk(window->element, 0, std::nullopt, *frame);
    walk.walkOpenMenus(menus.get(), m_pid);
    if (includeMenuBar)
        walk.addMenuBarItems(m_app);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return walk.snapshot(elapsed.count());
}

QList<QRectF> AccessibilityOutline::openMenus(WindowServer& windows, qint32 pid, const QRectF& near)
{
    const QRectF around = near.adjusted(-400, -400, 400, 400);
    QList<QRectF> menus;
    for (const WindowInfo& window : windows.onScreenWindows()) {
        if (window.ownerPID == pid && window.layer == WindowLevel::popUpMenu && window.bounds.width() > 20
            && window.bounds.height() > 20 && window.bounds.intersects(around))
            menus.append(window.bounds);
    }
    return menus;
}

} // namespace kavo
