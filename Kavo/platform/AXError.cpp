#include "Kavo/platform/AXError.h"

namespace kavo {

QString toString(AXError error)
{
    switch (error) {
    case AXError::success: return QStringLiteral("success");
    case AXError::failure: return QStringLiteral("failure");
    case AXError::illegalArgument: return QStringLiteral("illegalArgument");
    case AXError::invalidElement: return QStringLiteral("invalidElement");
    case AXError::cannotComplete: return QStringLiteral("cannotComplete");
    case AXError::attributeUnsupported: return QStringLiteral("attributeUnsupported");
    case AXError::actionUnsupported: return QStringLiteral("actionUnsupported");
    case AXError::notImplemented: return QStringLiteral("notImplemented");
    case AXError::apiDisabled: return QStringLiteral("apiDisabled");
    case AXError::noValue: return QStringLiteral("noValue");
    case AXError::parameterizedAttributeUnsupported: return QStringLiteral("parameterizedAttributeUnsupported");
    }
    return QString::number(int(error));
}

} // namespace kavo
