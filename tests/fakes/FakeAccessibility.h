#pragma once

#include "Kavo/platform/Accessibility.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kavo::test {

class FakeAccessibility;

// One element of a fake application, written as a small declarative fixture:
//
//   FakeElement{.id = "main", .role = "AXWindow", .title = "Inbox", .frame = QRectF(100, 50, 900, 700),
//               .children = {{.role = "AXButton", .title = "Save", .actions = {"AXPress"}}}}
//
// The fields become attributes: role "AXRole", subrole "AXSubrole", title "AXTitle",
// description "AXDescription", value "AXValue", frame "AXPosition" + "AXSize". Unset fields
// are attributes the element does not have (reads fail with attributeUnsupported), except
// "AXChildren", which every element has (a leaf has an empty list), and "AXParent", which
// every element but an application has. `attributes` adds any other attribute, or overrides
// one of the above with a value of another kind (to show a mistyped value).
struct FakeElement {
    QString id{}; // a name for FakeAccessibility::element(id); empty: no name
    QString role{};
    QString subrole{};
    std::optional<QString> title{};
    std::optional<QString> description{};
    AXValue value{};               // absent: no "AXValue"
    std::optional<QRectF> frame{}; // "AXPosition" and "AXSize"
    QHash<QString, AXValue> attributes{};
    QHash<QString, QString> links{};         // attribute -> id of the element it names ("AXTitleUIElement")
    QHash<QString, QStringList> listLinks{}; // attribute -> ids of the elements it lists ("AXContents")
    QStringList settable{};                  // attributes that setAttributeValue may write
    QStringList actions{};                   // what copyActionNames lists
    // "AXBoundsForRange": the value laid out in one line from the frame's top-left corner,
    // each UTF-16 unit this wide, as high as the frame. Absent: the element has no such
    // parameterized attribute.
    std::optional<double> characterWidth{};
    std::vector<FakeElement> children{};
};

// The accessibility service in memory: one tree per application (by process id) that tests
// build from FakeElement fixtures and then change, break and count.
//
// Besides the attributes of the fixture, an application element has "AXRole"
// "AXApplication", "AXWindows" (its children whose role is "AXWindow", in order) and
// "AXChildren"; "AXFocusedWindow", "AXFocusedUIElement" and "AXMenuBar" are set with link()
// or setAttribute(). A write to a settable attribute is kept ("AXPosition" and "AXSize" move
// the frame) unless a scripted effect (onSet) stands in for it; an action does nothing but
// its scripted effect (onAction). Both are logged (writes(), performed()).
//
// The hit test of elementAtPosition takes the applications in the order they were added,
// their children in order, and gives the deepest element whose frame holds the point.
//
// Every method is safe from any thread; scripted effects run under the fake's own lock and
// may call back into it.
class FakeAccessibility final : public Accessibility {
public:
    // The interface methods, for counting calls.
    enum class Method {
        application,
        copyAttributeValue,
        copyMultipleAttributeValues,
        copyAttributeNames,
        isAttributeSettable,
        setAttributeValue,
        copyActionNames,
        performAction,
        copyParameterizedAttributeValue,
        elementAtPosition,
        pid,
        setMessagingTimeout,
        isProcessTrusted,
        requestTrust,
    };

    // A write that setAttributeValue was asked for, refused ones included.
    struct Write {
        AXElement element;
        QString attribute;
        AXValue value;
        AXError result;
    };
    // An action that performAction was asked for, refused ones included.
    struct Performed {
        AXElement element;
        QString action;
        AXError result;
    };

    // What a scripted write or action does instead of the default; its result is what the
    // caller gets. An onSet effect that wants the value kept calls setAttribute itself.
    using SetEffect = std::function<AXError(FakeAccessibility& ax, const AXElement& element, const AXValue& value)>;
    using ActionEffect = std::function<AXError(FakeAccessibility& ax, const AXElement& element)>;

    FakeAccessibility();
    ~FakeAccessibility() override;

    // --- building ---------------------------------------------------------------------------

    // Adds the application with this pid, or rebuilds it when it exists (its old subtree goes
    // away); `app` gives its attributes and children (its role is always "AXApplication").
    // Returns the application element, the same handle application(pid) gives before and
    // after.
    AXElement addApplication(qint32 pid, FakeElement app = {});
    // Appends a subtree under `parent`; returns the subtree's root.
    AXElement add(const AXElement& parent, FakeElement element);
    // The element named `id` in any fixture added so far; a null element when there is none.
    AXElement element(const QString& id) const;

    // --- changing and breaking --------------------------------------------------------------

    // Sets (or, with an absent value, removes) an attribute, as if the application changed it.
    void setAttribute(const AXElement& element, const QString& attribute, AXValue value);
    // Makes an attribute name another element, resolved when read.
    void link(const AXElement& element, const QString& attribute, const AXElement& target);
    void setActions(const AXElement& element, QStringList actions);
    void onSet(const AXElement& element, const QString& attribute, SetEffect effect);
    void onAction(const AXElement& element, const QString& action, ActionEffect effect);

    // Reads of this attribute fail with `error` (cannotComplete stands for a time-out): a
    // single read returns it, a batch read marks that entry with it. AXError::success undoes.
    void failAttribute(const AXElement& element, const QString& attribute, AXError error);
    // Every request about this element fails with `error`, batch reads as a whole.
    void failElement(const AXElement& element, AXError error);
    // Every call of this method fails with `error` (for methods that return a code).
    void failMethod(Method method, AXError error);
    // The element and its subtree go away: it leaves its parent, requests about it fail with
    // invalidElement; handles to it stay valid.
    void remove(const AXElement& element);
    // Replaces the computed hit test of elementAtPosition.
    void setElementAtPosition(std::function<AXResult<AXElement>(QPointF)> hitTest);

    void setTrusted(bool trusted);
    // Whether requestTrust() turns trust on (as the user allowing it would).
    void setTrustGrantedOnRequest(bool granted);

    // --- observing --------------------------------------------------------------------------

    int calls(Method method) const;
    // Every request that named this element (application, trust and hit test calls name none).
    int callsOn(const AXElement& element) const;
    int totalCalls() const;
    void resetCalls();

    QList<Write> writes() const;
    QList<Performed> performed() const;
    // The last time-out set for the application with this pid.
    std::optional<std::chrono::milliseconds> messagingTimeout(qint32 pid) const;
    int trustRequests() const;

    // --- Accessibility ----------------------------------------------------------------------

    AXElement application(qint32 pid) override;
    AXResult<AXValue> copyAttributeValue(const AXElement& element, const QString& attribute,
                                         AXReadHint hint = {}) override;
    AXResult<QList<AXValue>> copyMultipleAttributeValues(const AXElement& element,
                                                         const QStringList& attributes,
                                                         AXReadHint hint = {}) override;
    AXResult<QStringList> copyAttributeNames(const AXElement& element) override;
    AXResult<bool> isAttributeSettable(const AXElement& element, const QString& attribute) override;
    AXError setAttributeValue(const AXElement& element, const QString& attribute, const AXValue& value) override;
    AXResult<QStringList> copyActionNames(const AXElement& element) override;
    AXError performAction(const AXElement& element, const QString& action) override;
    AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element, const QString& attribute,
                                                      const AXValue& parameter) override;
    AXResult<AXElement> elementAtPosition(QPointF point) override;
    AXResult<qint32> pid(const AXElement& element) override;
    AXError setMessagingTimeout(const AXElement& element, std::chrono::milliseconds timeout) override;
    bool isProcessTrusted() override;
    bool requestTrust() override;

private:
    struct Node;
    struct Entry;

    Entry* entry(const AXElement& element) const;
    AXElement build(qint32 pid, Entry* parent, FakeElement spec);
    AXElement handle(const Entry& entry) const;
    // The entry the request is about, or the error it fails with; counts the call.
    AXResult<Entry*> begin(Method method, const AXElement& element);
    AXResult<AXValue> read(const Entry& entry, const QString& attribute) const;
    QStringList names(const Entry& entry) const;
    AXResult<AXElement> hitTest(const Entry& entry, QPointF point) const;

    mutable std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::map<qint32, Entry*> m_applications;
    QHash<QString, Entry*> m_ids;
    std::map<Method, AXError> m_failingMethods;
    std::function<AXResult<AXElement>(QPointF)> m_hitTest;
    std::map<Method, int> m_calls;
    std::map<const Entry*, int> m_callsOn;
    QList<Write> m_writes;
    QList<Performed> m_performed;
    std::map<qint32, std::chrono::milliseconds> m_timeouts;
    bool m_trusted = true;
    bool m_trustGrantedOnRequest = false;
    int m_trustRequests = 0;
};

} // namespace kavo::test
