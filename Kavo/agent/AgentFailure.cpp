#include "Kavo/agent/AgentFailure.h"

#include "Kavo/platform/shared/KavoHTTPError.h"
#include "Kavo/platform/TransportError.h"

namespace kavo {

QString AgentFailure::desktopCode(const QString& description)
{
    if (description.startsWith(signInRequired))
        return signInRequired;
    if (description.startsWith(methodForbidden))
        return methodForbidden;
    return actionFailed;
}

bool AgentFailure::transient(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError&) {
        return true;
    } catch (const KavoHTTPError& http) {
        return http.transient();
    } catch (...) {
        return false;
    }
}

QString AgentFailure::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(uint(u), u > 0xff ? 4 : 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QByteArray AgentFailure::line(const QString& method, const QString& description)
{
    return "kavo command " + escaped(method).toUtf8() + " failed: " + escaped(description).toUtf8() + "\n";
}

} // namespace kavo
