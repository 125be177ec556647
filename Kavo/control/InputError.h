#pragma once

#include "Kavo/platform/Error.h"

#include <QString>

namespace kavo {

// A failure of the input side (clicks, scrolling, typing, key presses, form fill). Its
// description is what the agent receives: the command loop maps a description that begins
// "local_sign_in_required" or "local_method_forbidden" to that code.
class InputError : public Error {
public:
    enum class Case { unsupported = 1, notFound, refused, secureField };

    static inline const QString errorDomain = QStringLiteral("Kavo.InputError");

    static InputError unsupported(const QString& what);
    static InputError notFound(const QString& what);
    static InputError refused(const QString& what);
    static InputError secureField();

    Case which() const noexcept { return Case(code()); }
    // The text after the case's prefix; empty for secureField.
    const QString& payload() const noexcept { return m_payload; }

private:
    InputError(Case which, QString payload, QString description);

    QString m_payload;
};

} // namespace kavo
