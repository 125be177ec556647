#include "Kavo/platform/SystemError.h"

#include <cstring>

namespace kavo {

namespace {
QString errnoText(int errnum)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}
} // namespace

SystemError::SystemError(int errnum, const QString& context)
    : Error(errorDomain, errnum,
            context.isEmpty() ? errnoText(errnum) : context + QStringLiteral(": ") + errnoText(errnum))
{
}

} // namespace kavo
