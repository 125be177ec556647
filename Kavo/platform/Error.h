#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kavo {

// The root of every error the project throws. Each error has a domain, an integer code and
// a description for people; callers that report failures (status lines, failure codes,
// --list-sources) read those three instead of the C++ type.
class Error : public std::exception {
public:
    Error(QString domain, int code, QString description);

    const QString& domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }
    const QString& description() const noexcept { return m_description; }

    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    QByteArray m_what;
};

// The std::exception an exception pointer holds, if it holds one; valid while the pointer lives.
const std::exception* exceptionIn(const std::exception_ptr& error);

// The description of any exception: an Error's own, else what() as UTF-8.
QString describe(const std::exception& error);
QString describe(const std::exception_ptr& error);

} // namespace kavo
