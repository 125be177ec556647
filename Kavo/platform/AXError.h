#pragma once

#include <QString>

namespace kavo {

// The outcome of one accessibility request. The numeric values are the ones the agent sees
// when an action is refused ("press (-25205)"), so they stay fixed; the backend maps its own
// failures onto them.
enum class AXError : int {
    success = 0,
    failure = -25200,              // the request failed for a reason that fits no other code
    illegalArgument = -25201,      // a malformed name, a value of the wrong kind for the attribute
    invalidElement = -25202,       // the element is gone (its application quit, the object was destroyed)
    cannotComplete = -25204,       // no answer: the application hung past the messaging time-out, or the bus failed
    attributeUnsupported = -25205, // the element has no such attribute, or it cannot be written
    actionUnsupported = -25206,    // the element offers no such action
    notImplemented = -25208,       // the element's toolkit does not implement the request
    apiDisabled = -25211,          // accessibility is off for this process (not trusted)
    noValue = -25212,              // the attribute exists but has no value now
    parameterizedAttributeUnsupported = -25213,
};

// "success", "cannotComplete", ...: for traces and test failure messages.
QString toString(AXError error);

} // namespace kavo
