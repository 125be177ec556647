#include "Kavo/platform/Error.h"

namespace kavo {

Error::Error(QString domain, int code, QString description)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

QString describe(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Error*>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}

const std::exception* exceptionIn(const std::exception_ptr& error)
{
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // The object is owned by the exception pointer, not by this handler.
        return &e;
    } catch (...) {
        return nullptr;
    }
}

QString describe(const std::exception_ptr& error)
{
    const std::exception* e = exceptionIn(error);
    return e ? describe(*e) : QStringLiteral("Unknown error");
}

} // namespace kavo
