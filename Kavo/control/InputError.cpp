#include "Kavo/control/InputError.h"

namespace kavo {

InputError::InputError(Case which, QString payload, QString description)
    : Error(errorDomain, int(which), std::move(description)), m_payload(std::move(payload))
{
}

InputError InputError::unsupported(const QString& what)
{
    return InputError(Case::unsupported, what, QStringLiteral("unsupported: ") + what);
}

InputError InputError::notFound(const QString& what)
{
    return InputError(Case::notFound, what, QStringLiteral("not found: ") + what);
}

InputError InputError::refused(const QString& what)
{
    return InputError(Case::refused, what, QStringLiteral("local_method_forbidden: ") + what);
}

InputError InputError::secureField()
{
    return InputError(Case::secureField, QString(), QStringLiteral("local_sign_in_required"));
}

} // namespace kavo
