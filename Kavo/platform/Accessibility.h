#pragma once

#include "Kavo/platform/AXElement.h"
#include "Kavo/platform/AXError.h"
#include "Kavo/platform/AXValue.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <chrono>

namespace kavo {

// The result of a request that yields something: the value is meaningful only on success.
template <typename T>
struct AXResult {
    AXError error = AXError::failure;
    T value{};

    bool ok() const { return error == AXError::success; }

    static AXResult success(T value) { return {AXError::success, std::move(value)}; }
    static AXResult failure(AXError error) { return {error, T{}}; }
};

// What a caller will ask about the elements of a read right after it, so that a backend whose
// calls cost round trips can fetch it along. A hint only: the answers are the same without it.
struct AXReadHint {
    // The action names of the elements whose role was read are asked for next (the outline walk
    // does so where the role word depends on them).
    bool actionsFollow = false;
    // The selected text of the text fields among the elements is asked for next (the outline
    // walk's rows show it).
    bool selectionsFollow = false;
    // The tree below the element was read a moment ago and has not changed since as far as the
    // caller cares: children as that read found them will do (a search right after a walk).
    bool treeJustRead = false;
};

// The accessibility service: reads and operates the user-interface elements of other
// applications, in the vocabulary of roles, attributes and actions that the desktop control
// is written in ("AXButton", "AXTitle", "AXPress").
//
// Vocabulary. Every backend answers in these names, whatever its toolkit calls them:
// - roles and subroles are read as the attributes "AXRole" and "AXSubrole" (strings such as
//   "AXButton", "AXTextField", "AXSecureTextField", "AXWebArea");
// - attribute names are the AX ones ("AXTitle", "AXValue", "AXChildren", "AXPosition", ...);
//   "AXPosition" is a point, "AXSize" a size, "AXChildren", "AXWindows", "AXContents" lists
//   of elements, "AXParent", "AXFocusedWindow", "AXFocusedUIElement", "AXMenuBar",
//   "AXTitleUIElement" and the scroll bars elements, "AXSelectedTextRange" a range, "AXValue"
//   a string for text, an integer 0/1/2 for check boxes, radio buttons and switches, a real
//   for sliders and scroll bars (0 at the start, 1 at the end);
// - action names are "AXPress", "AXRaise", ...;
// - geometry is in global screen points, top-left origin, X root-window pixels; a window
//   element's frame is its client area, the same rectangle the window-server list reports.
//
// Failure. Every request can fail: the element is gone, the application hung past the
// messaging time-out, the attribute does not exist. Failures come back as AXError codes,
// never as exceptions; the logic decides where a failure is merely an absent value.
//
// Threads. The calls are BLOCKING and may be made from any thread except the GUI thread:
// the desktop methods run on worker threads of their own and wait for each answer there.
// The AT-SPI backend speaks the bus through its own D-Bus client on one accessibility thread:
// every request runs there and blocks the caller until the answer (or the time-out) arrives;
// requests from several threads are served one after another. The exceptions, cheap and safe on the GUI
// thread as well, are marked "never blocks".
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The element of the application with this process id ("AXWindows", "AXFocusedWindow",
    // "AXFocusedUIElement", "AXMenuBar", "AXFrontmost" are its attributes). Never blocks and
    // never fails: the element is made at once and tied to its application on first use;
    // when no such application is on the bus, requests about it fail: notImplemented while the
    // process runs (a program without accessibility, such as an xterm), invalidElement once it is
    // gone, cannotComplete when the bus itself cannot be reached.
    virtual AXElement application(qint32 pid) = 0;

    // One attribute's value. success with a value of its kind; attributeUnsupported when the
    // element has no such attribute; noValue when it has one but no value now; invalidElement,
    // cannotComplete, ... as above. A success never carries an absent value.
    virtual AXResult<AXValue> copyAttributeValue(const AXElement& element, const QString& attribute,
                                                 AXReadHint hint = {}) = 0;

    // Several attributes of one element in one request (the outline walk reads 14 per
    // element this way, so the backend makes it as cheap as it can). On success the list has
    // exactly one entry per name, in the order of the names; an attribute that could not be
    // read is an AXValue::failed(code) entry and does not stop the others. The request as a
    // whole fails only when the element itself cannot be asked (gone, hung, illegal).
    virtual AXResult<QList<AXValue>> copyMultipleAttributeValues(const AXElement& element,
                                                                 const QStringList& attributes,
                                                                 AXReadHint hint = {}) = 0;

    // The same attributes of several elements in one request: one result per element, in
    // order, each what copyMultipleAttributeValues gives for it. The outline walk reads the
    // children of an element together this way, so a backend whose calls can be in flight at
    // once answers them in the time of one element's round trips. The default asks element
    // by element.
    virtual QList<AXResult<QList<AXValue>>> copyAttributeValuesOfElements(const QList<AXElement>& elements,
                                                                           const QStringList& attributes,
                                                                           AXReadHint hint = {})
    {
        QList<AXResult<QList<AXValue>>> results;
        results.reserve(elements.size());
        for (const AXElement& element : elements)
            results.append(copyMultipleAttributeValues(element, attributes, hint));
        return results;
    }

    // The names of the attributes the element has.
    virtual AXResult<QStringList> copyAttributeNames(const AXElement& element) = 0;

    // Whether the attribute can be written ("AXSize" of a resizable window, "AXValue" of an
    // editable text or a scroll bar).
    virtual AXResult<bool> isAttributeSettable(const AXElement& element, const QString& attribute) = 0;

    // Writes an attribute. Values the logic writes: Booleans ("AXFocused", "AXSelected",
    // "AXMain", "AXFrontmost"), strings ("AXValue", "AXSelectedText": the text replaces the
    // selection or is inserted at the caret), reals ("AXValue" of a scroll bar), ranges
    // ("AXSelectedTextRange"), points ("AXPosition") and sizes ("AXSize"). attributeUnsupported
    // when the attribute does not exist or cannot be written; illegalArgument for a value of
    // the wrong kind. A backend with no such switch refuses "AXManualAccessibility" and
    // "AXEnhancedUserInterface" with attributeUnsupported (on Linux every application exposes
    // its whole tree already).
    virtual AXError setAttributeValue(const AXElement& element, const QString& attribute, const AXValue& value) = 0;

    // The names of the actions the element offers ("AXPress" for anything that can be
    // clicked, activated or toggled; "AXRaise" for windows). An element without actions
    // succeeds with an empty list.
    virtual AXResult<QStringList> copyActionNames(const AXElement& element) = 0;
    // The action names of several elements with one request, in order. The default asks
    // element by element.
    virtual QList<AXResult<QStringList>> copyActionNamesOfElements(const QList<AXElement>& elements)
    {
        QList<AXResult<QStringList>> results;
        results.reserve(elements.size());
        for (const AXElement& element : elements)
            results.append(copyActionNames(element));
        return results;
    }

    // Performs an action; actionUnsupported when the element does not offer it. success means
    // the application accepted it, not that its effect is visible yet.
    virtual AXError performAction(const AXElement& element, const QString& action) = 0;

    // An attribute that takes a parameter. The one the logic asks for is "AXBoundsForRange"
    // with an AXRange (UTF-16 units of the element's "AXValue"): the rectangle the range
    // covers on screen. parameterizedAttributeUnsupported when the element has no such
    // attribute; illegalArgument for a parameter of the wrong kind or out of range.
    virtual AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element, const QString& attribute,
                                                              const AXValue& parameter) = 0;

    // The deepest element at a global screen point, whichever application's window lies on
    // top there (the system-wide hit test). noValue when nothing accessible is there.
    virtual AXResult<AXElement> elementAtPosition(QPointF point) = 0;

    // The process id of the application the element belongs to.
    virtual AXResult<qint32> pid(const AXElement& element) = 0;

    // How long a request about this element's application may wait for an answer before it
    // fails with cannotComplete. Never blocks. A backend may only have one time-out for all
    // applications (the AT-SPI backend's bus has one): then the last one set holds for every one.
    virtual AXError setMessagingTimeout(const AXElement& element, std::chrono::milliseconds timeout) = 0;

    // Whether this process may use the service: on Linux, the accessibility bus answers and
    // says it is enabled. Never blocks: a backend answers from what it knows and refreshes it
    // off the calling thread. Never prompts.
    virtual bool isProcessTrusted() = 0;

    // Asks for the service to be enabled when it is not (on Linux: turns the bus's
    // "IsEnabled" and "ScreenReaderEnabled" on), and gives whether the process was trusted
    // when asked. Never blocks; the change may take effect a moment later.
    virtual bool requestTrust() = 0;
};

} // namespace kavo
