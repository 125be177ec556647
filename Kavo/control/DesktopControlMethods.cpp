// The desktop methods of DesktopControl: the dispatcher, the outline read with its cache and
// identity sightings, and the reference lookup. Everything here runs under the control's lock.
#include "Kavo/control/DesktopControl.h"

#include "Kavo/capture/KavoError.h"
#include "Kavo/control/OutlineText.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/Clock.h"
#include "Kavo/platform/UserDefaults.h"

#include <QJsonDocument>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

using namespace std::chrono_literals;

constexpr int rereadLimit = 12;
constexpr auto rereadPause = 250ms;

const QString forbidden = QStringLiteral("local_method_forbidden");
const QString invalidPointerTarget = QStringLiteral("local_method_forbidden: invalid pointer target");
const QString missingRef = QStringLiteral("local_method_forbidden: missing ref");
const QString staleReference = QStringLiteral("stale element reference");
const QString nothingToClick = QStringLiteral("Nothing to click at that point");
const QString noFocusedField = QStringLiteral("No text field is focused");
const QString unreadable = QStringLiteral("The shared window cannot be read. Bring it back on screen.");

const QString menuBarItem = QStringLiteral("menubaritem");

QJsonValue argument(const QJsonArray& args, qsizetype index)
{
    return index < args.size() ? args.at(index) : QJsonValue(QJsonValue::Undefined);
}

// The platform's containment: left and top edges inside, right and bottom edges outside.
bool holds(const QRectF& frame, QPointF point)
{
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top()
        && point.y() < frame.bottom();
}

// A value's default text: a string is itself, a number its decimal text.
QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

bool wantsOn(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    static const QSet<QString> on {QStringLiteral("true"), QStringLiteral("on"), QStringLiteral("yes"),
                                   QStringLiteral("1"), QStringLiteral("checked")};
    return on.contains(textForm(value).toLower());
}

bool hasContent(const std::optional<OutlineSnapshot>& snapshot)
{
    if (!snapshot)
        return false;
    return std::any_of(snapshot->targets.begin(), snapshot->targets.end(),
                       [](const auto& entry) { return entry.second.role != menuBarItem; });
}

QStringList visualOnlyFromSettings()
{
    QSettings settings;
    return UserDefaults::stringListValue(settings, QStringLiteral("visualOnlyApps")).value_or(QStringList());
}

} // namespace

QJsonValue DesktopControl::perform(const QString& method, const QJsonArray& args)
{
    QJsonValue value = QJsonValue::Null;
    if (method == QStringLiteral("currentUrl")) {
        const QString id = QString::fromLatin1(QUrl::toPercentEncoding(m_bundle));
        value = m_settings.webOrigin() + QStringLiteral("/desktop/") + id;
    } else if (method == QStringLiteral("readPage")) {
        const OutlineSnapshot snapshot = read();
        m_given.clear();
        for (const auto& [ref, target] : snapshot.targets)
            m_given[ref] = Given {target.role, target.label};
        value = snapshot.outline;
    } else if (method == QStringLiteral("pageText")) {
        std::optional<OutlineSnapshot> previous = m_snapshot;
        value = read().text;
        if (previous)
            m_snapshot = std::move(previous);
    } else if (method == QStringLiteral("pointer")) {
        pointer(args);
    } else if (method == QStringLiteral("formInput")) {
        formInput(args);
    } else if (method == QStringLiteral("typeText")) {
        typeText(args);
    } else if (method == QStringLiteral("pressKey")) {
        const QJsonValue keys = argument(args, 0);
        if (!keys.isString())
            throw KavoError(forbidden);
        m_driver->press(keys.toString());
        m_snapshot.reset();
    } else if (method == QStringLiteral("scrollBy")) {
        scrollBy(args);
    } else if (method != QStringLiteral("redactSensitiveText")) {
        throw KavoError(forbidden);
    }
    keepRecordsBounded();
    return value;
}

void DesktopControl::keepRecordsBounded()
{
    // A recording starts them afresh; outside one they would grow with every action for as
    // long as the control lives, and every reply carries them.
    if (m_recording)
        return;
    if (m_driver->telemetry().size() > recordLimit)
        m_driver->telemetry().resize(recordLimit);
    if (m_driver->timeline().size() > recordLimit)
        m_driver->timeline().resize(recordLimit);
}

void DesktopControl::pointer(const QJsonArray& args)
{
    const QJsonValue first = argument(args, 0);
    const QString action = first.isString() ? first.toString() : QStringLiteral("left_click");
    const bool move = action == QStringLiteral("move") || action == QStringLiteral("hover");
    const std::optional<QJsonObject> options =
        args.size() >= 2 && args.at(1).isObject() ? std::optional(args.at(1).toObject()) : std::nullopt;
    const OutlineSnapshot snapshot = m_snapshot ? *m_snapshot : read();
    const QRectF window = snapshot.window;
    if (!options)
        throw KavoError(invalidPointerTarget);

    std::optional<OutlineTarget> chosen;
    if (options->value(QStringLiteral("type")) == QJsonValue(QStringLiteral("ref"))) {
        chosen = target(options->value(QStringLiteral("ref"))).first;
    } else {
        const QJsonValue x = options->value(QStringLiteral("x"));
        const QJsonValue y = options->value(QStringLiteral("y"));
        if (!x.isDouble() || !y.isDouble())
            throw KavoError(invalidPointerTarget);
        const QPointF point(window.left() + x.toDouble(), window.top() + y.toDouble());
        double smallest = 0;
        for (const auto& [ref, candidate] : snapshot.targets) {
            if (candidate.role == menuBarItem || !holds(candidate.frame, point))
                continue;
            const double area = candidate.frame.width() * candidate.frame.height();
            if (!chosen || area < smallest) {
                chosen = candidate;
                smallest = area;
            }
        }
        if (!chosen) {
            if (move) {
                m_driver->glide(point, window, QStringLiteral("move"));
                return;
            }
            const std::optional<Application> front = frontmost();
            if (!holds(window, point) || !front || front->pid != m_pid || !m_driver->ownsPoint(point))
                throw KavoError(nothingToClick);
            m_driver->glide(point, window, QStringLiteral("click"));
            m_driver->clickAt(point);
            m_snapshot.reset();
            return;
        }
    }

    if (move) {
        m_driver->glide(chosen->frame.center(), window, QStringLiteral("move"));
    } else {
        m_driver->click(*chosen, window);
        if (action == QStringLiteral("double_click"))
            m_driver->click(*chosen, window);
    }
    m_snapshot.reset();
}

void DesktopControl::formInput(const QJsonArray& args)
{
    const auto [chosen, window] = target(argument(args, 0));
    const QJsonValue value = args.size() >= 2 ? args.at(1) : QJsonValue(QString());
    static const QSet<QString> toggles {QStringLiteral("checkbox"), QStringLiteral("switch"), QStringLiteral("radio")};
    if (toggles.contains(chosen.role)) {
        const bool current = attributeInt(chosen.element, ax::attribute::value) == 1;
        if (wantsOn(value) != current)
            m_driver->click(chosen, window);
    } else {
        m_driver->fill(chosen, textForm(value), window);
    }
    m_snapshot.reset();
}

bool DesktopControl::inSharedWindow(const AXElement& element)
{
    const std::optional<AXElement> shared = m_reader->window();
    if (!shared)
        return false;
    AXElement current = element;
    for (int step = 0; step < 64; ++step) {
        if (current == *shared)
            return true;
        const std::optional<AXElement> parent = m_reader->attribute(current, ax::attribute::parent).element();
        if (!parent)
            return false;
        current = *parent;
    }
    return false;
}

void DesktopControl::typeText(const QJsonArray& args)
{
    const QJsonValue text = argument(args, 0);
    if (!text.isString())
        throw KavoError(forbidden);
    const std::optional<AXElement> focused =
        m_reader->attribute(m_reader->app(), ax::attribute::focusedUIElement).element();
    // Another window of the same application may hold the focus: typing there would reach a
    // window the user never shared.
    if (!focused || !inSharedWindow(*focused))
        throw KavoError(noFocusedField);
    m_driver->type(text.toString(), *focused);
    m_snapshot.reset();
}

void DesktopControl::scrollBy(const QJsonArray& args)
{
    const QJsonValue first = argument(args, 0);
    const QJsonObject options = first.isObject() ? first.toObject() : QJsonObject();
    const OutlineSnapshot snapshot = m_snapshot ? *m_snapshot : read();
    const QRectF window = snapshot.window;
    const QJsonValue x = options.value(QStringLiteral("x"));
    const QJsonValue y = options.value(QStringLiteral("y"));
    const QPointF at(x.isDouble() ? x.toDouble() : window.width() / 2, y.isDouble() ? y.toDouble() : window.height() / 2);
    const QJsonValue direction = argument(args, 1);
    const QJsonValue amount = argument(args, 2);
    m_driver->scroll(at, direction.isString() ? direction.toString() : QStringLiteral("down"),
                     amount.isDouble() ? amount.toDouble() : 400, window);
    m_snapshot.reset();
}

OutlineSnapshot DesktopControl::read()
{
    const QStringList visualOnlyApps = m_settings.visualOnlyApps ? m_settings.visualOnlyApps() : visualOnlyFromSettings();
    const bool visualOnly = visualOnlyApps.contains(m_bundle);
    const bool force = visualOnly || VisualOutline::canvasApps().contains(m_bundle);
    std::optional<OutlineSnapshot> snapshot;
    if (!visualOnly)
        snapshot = m_reader->read(true);
    if (!force)
        for (int again = 0; again < rereadLimit && !hasContent(snapshot); ++again) {
            m_cancellation.check();
            m_services.clock.sleepBlocking(rereadPause);
            snapshot = m_reader->read(true);
        }
    if (!snapshot) {
        const std::optional<QRectF> bounds = AccessibilityOutline::bounds(m_services.windows, m_windowID);
        if (!bounds)
            throw KavoError(unreadable);
        snapshot = OutlineSnapshot {};
        snapshot->outline = OutlineText::scrollAreaLine({});
        snapshot->window = *bounds;
    }
    OutlineSnapshot completed = m_visual.augment(std::move(*snapshot), m_windowID, m_pid, force);
    m_snapshot = completed;
    m_windowSize = completed.window.size();

    if (m_recording && m_recordingStarted && m_sightings.size() < recordLimit) {
        const double w = std::max(completed.window.width(), 1.0);
        const double h = std::max(completed.window.height(), 1.0);
        QJsonArray rects;
        for (const QRectF& r : completed.identity)
            rects.append(QJsonObject {{"x", r.left() / w}, {"y", r.top() / h}, {"width", r.width() / w},
                                      {"height", r.height() / h}});
        const qint64 atMs = std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(m_services.clock.monotonic()
                                                                     - m_recordingStartedMonotonic)
                   .count());
        m_sightings.append(QJsonObject {{"atMs", atMs}, {"rects", rects}});
    }
    return completed;
}

std::pair<OutlineTarget, QRectF> DesktopControl::target(const QJsonValue& ref)
{
    if (!ref.isString())
        throw KavoError(missingRef);
    const OutlineSnapshot snapshot = m_snapshot ? *m_snapshot : read();
    const auto found = snapshot.targets.find(ref.toString());
    if (found == snapshot.targets.end())
        throw KavoError(staleReference);
    // A reading made after the agent's last outline numbers the elements anew: the reference
    // holds only where the same kind of element with the same label stands under it.
    const auto given = m_given.find(ref.toString());
    if (given == m_given.end() || given->second.role != found->second.role || given->second.label != found->second.label)
        throw KavoError(staleReference);
    return {found->second, snapshot.window};
}

std::optional<qint64> DesktopControl::attributeInt(const AXElement& element, const QString& attribute)
{
    const auto result = m_services.accessibility.copyAttributeValue(element, attribute);
    if (!result.ok())
        return std::nullopt;
    return result.value.integer();
}

} // namespace kavo
