#pragma once

#include "Kavo/control/OutlineTarget.h"
#include "Kavo/control/PointerSample.h"
#include "Kavo/platform/AXElement.h"
#include "Kavo/platform/AXError.h"
#include "Kavo/platform/AXValue.h"
#include "Kavo/platform/task/Cancellation.h"
#include "Kavo/platform/EventPoster.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace kavo {

class Accessibility;
class AccessibilityOutline;
class Clock;
class WindowServer;

// Carries out the agent's pointer, keyboard and form actions on the one shared window of
// another application, in the background wherever the accessibility service allows it, and
// keeps two records: the synthetic pointer's track that a recording's viewer draws, and the
// timeline of actions.
//
// Channels: presses, selections, focus, text and scroll-bar writes go through the
// accessibility service and leave the user's pointer and focus alone; a real click moves the
// real pointer there and back; a wheel scroll goes to the system at the point; keys go to the
// system while the shared application is in front and to its window directly otherwise.
//
// No lock of its own: the desktop control calls it under its lock from a worker thread, which
// every wait blocks. Every wait and random pause goes through the clock and random source it
// is given; the cancellation (set when sharing ends or the control is released) is checked
// before every character, glide step and wait, and ends the operation with CancelledError.
class InputDriver {
public:
    // Uniform random number between the two bounds, both included.
    using Random = std::function<double(double low, double high)>;

    struct Services {
        Accessibility& accessibility;
        WindowServer& windows;
        EventPoster& events;
        Clock& clock;
        Random random = {}; // empty: a generator of the driver's own
    };

    // `started` is the origin of every time in the records (default: now).
    InputDriver(AccessibilityOutline& reader, Services services, std::optional<QDateTime> started = std::nullopt,
                Cancellation cancellation = {});
    InputDriver(const InputDriver&) = delete;
    InputDriver& operator=(const InputDriver&) = delete;

    qint32 pid() const { return m_pid; }
    const QDateTime& started() const { return m_started; }
    QList<PointerSample>& telemetry() { return m_telemetry; }
    QList<QVariantMap>& timeline() { return m_timeline; }
    // Where the synthetic pointer stands after the last glide, window-relative.
    const std::optional<QPointF>& cursor() const { return m_cursor; }

    // --- pointer, clicks and scrolling ---------------------------------------------------

    // Moves the synthetic pointer to the screen point, recording samples, then waits as long as
    // the movement lasts. Posts nothing. `kind` is the caller's word and is not stored.
    void glide(QPointF to, const QRectF& window, const QString& kind = QStringLiteral("move"));
    // Glides to the target's centre and activates it; throws InputError.
    void click(const OutlineTarget& target, const QRectF& window);
    // One real left click at the screen point; the real pointer is put back after.
    void clickAt(QPointF point);
    // Whether the shared window itself is what lies on screen at the point: the element there
    // is the driver's process's and the topmost window there is the shared window (or one of
    // the process's pop-ups), not another window of the same application.
    bool ownsPoint(QPointF point);
    // Whether the element lies inside a web area (at most 40 elements up).
    bool isWebContent(const AXElement& element);
    // Clicks the target's centre until it reports focus, at most three times.
    void focusByClicking(const OutlineTarget& target);
    // Scrolls the scroll area at or nearest to the window-relative point; throws InputError.
    void scroll(QPointF at, const QString& direction, double amount, const QRectF& window);

    // --- keyboard and form fill ----------------------------------------------------------

    // Presses key chords ("ENTER", "SHIFT+TAB", "CMD+A"); throws InputError.
    void press(const QString& keys);
    // Types the text with keyboard events, one character at a time; throws InputError.
    void typeKeys(const QString& text);
    // Types the text into the element, through the accessibility service where possible;
    // throws InputError.
    void type(const QString& text, const AXElement& into);
    // Makes the target's value the text, or picks the pop-up option it names; throws InputError.
    void fill(const OutlineTarget& target, const QString& text, const QRectF& window);
    // Picks the pop-up button's option whose title matches; throws InputError.
    void choose(const OutlineTarget& target, const QString& option, const QRectF& window);
    // A random pause between two typed characters.
    std::chrono::nanoseconds characterDelay();

    // The named keys of a chord, by upper-case name.
    static const QHash<QString, EventKey>& keyCodes();
    // The key of a single upper-case letter A-Z or digit 0-9; absent for anything else.
    static std::optional<EventKey> letterCode(const QString& name);
    // How a chord is pressed: the key and the modifiers held. Command chords are control
    // chords here, and those whose meaning differs are translated (command+up and down move
    // to the start and end of a document, which is control+home and end).
    struct Chord {
        EventKey key;
        KeyModifiers modifiers;
        bool typesCharacter = false; // a letter, digit or space without control
        bool operator==(const Chord&) const = default;
    };
    // Parses one chord; throws InputError refused with the texts the agent sees.
    static Chord chord(const QString& text);

private:
    // --- records, waits and reads shared by both halves ---
    qint64 now() const;
    void wait(std::chrono::nanoseconds duration);
    void checkCancelled() const;
    void markPress();
    void markTyping();
    void record(const QString& type, const OutlineTarget* target, const QRectF& window, const QVariantMap& extra = {});
    static void check(AXError code, const QString& word);
    bool frontmost();
    // The element on screen at the point when it is the shared window's (ownsPoint).
    std::optional<AXElement> ownedElementAt(QPointF point);
    QString role(const AXElement& element);

    // Visits the shared window's elements breadth first, at most 1,500, with these attributes.
    void visitWindow(const QStringList& attributes, const std::function<void(const AXElement&, const AXValues&)>& visit);

    // --- scrolling ---
    static bool isScrollArea(const QString& role);
    std::optional<AXElement> largestScrollArea();
    void scrollByBar(const AXElement& area, bool vertical, double sign, double amount, const QRectF& window);
    // Moves a web document's content by the amount through a child in view, in steps as the bar.
    void scrollByContent(const AXElement& area, bool vertical, double sign, double amount, const QRectF& window);
    void scrollByWheel(QPointF point, bool vertical, double sign, double amount, const QRectF& window);

    // --- keyboard ---
    KeyDestination keyDestination();
    void postKeyPair(const EventKey& key, KeyModifiers modifiers, std::chrono::nanoseconds pause);
    void typeCharacter(const QString& character);
    // Refuses with secureField when the application's focused element is a password field.
    void refuseSecureFocus();
    // Refuses with secureField when a password field of the window lies at the point.
    void refuseSecureAt(QPointF point);
    bool isSecure(const AXElement& element);
    // The element's value once `done` holds for it, or after about a second.
    QString settledValue(const AXElement& element, const std::function<bool(const QString&)>& done);
    void keyboardFill(const OutlineTarget& target, const QString& text, bool append);
    QList<AXElement> popUpItems(const AXElement& popUp);
    // Whether the pop-up shows the option now (or cannot tell).
    bool chosen(const AXElement& popUp, const QString& title);
    // Opens the pop-up and moves its list to the item at `index` with keys, then takes it.
    void chooseByKeys(const AXElement& popUp, qsizetype index);
    void restoreKeyboard();

    AccessibilityOutline& m_reader;
    Accessibility& m_accessibility;
    WindowServer& m_windows;
    EventPoster& m_events;
    Clock& m_clock;
    Random m_random;
    Cancellation m_cancellation;
    const qint32 m_pid;
    const QDateTime m_started;
    const std::chrono::nanoseconds m_startedMonotonic;
    QList<PointerSample> m_telemetry;
    QList<QVariantMap> m_timeline;
    std::optional<QPointF> m_cursor;
    bool m_keyboardChanged = false;
    // The element this driver last gave the focus to. Toolkits report no focus in a window that
    // is not active (Qt), yet keys posted to that window reach its focus widget.
    AXElement m_focused;
};

} // namespace kavo
