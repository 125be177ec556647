#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kavo {

// How a failure of the command loop reaches the agent, standard error and the connection.
struct AgentFailure {
    static inline const QString signInRequired = QStringLiteral("local_sign_in_required");
    static inline const QString methodForbidden = QStringLiteral("local_method_forbidden");
    static inline const QString actionFailed = QStringLiteral("local_browser_action_failed");

    // The bare code a failed desktop method is answered with, chosen by the prefix of its text.
    static QString desktopCode(const QString& description);
    // Worth a reconnect: any transport error, or a service answer marked transient.
    static bool transient(const std::exception_ptr& error);
    // "kavo command <method> failed: <description>" and a line feed, in UTF-8. The method
    // name comes from the service: its control characters are written as \xNN escapes so
    // that it cannot forge or break lines.
    static QByteArray line(const QString& method, const QString& description);
    static QString escaped(const QString& text);
};

} // namespace kavo
