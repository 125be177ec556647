#include "FixtureOptions.h"

#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace kavo::fixture {

QString FixtureOptions::passwdFullName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
        return {};
    return QString::fromUtf8(found->pw_gecos).section(u',', 0, 0).trimmed();
}

std::optional<FixtureOptions> FixtureOptions::parse(const QStringList& arguments, QString* error)
{
    FixtureOptions options;
    options.fullName = passwdFullName();
    const auto fail = [error](const QString& text) {
        *error = text;
        return std::optional<FixtureOptions>();
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        if (i + 1 >= arguments.size())
            return fail(QStringLiteral("%1 needs a value").arg(name));
        const QString value = arguments[++i];
        if (name == u"--window-title") {
            options.title = value;
        } else if (name == u"--full-name") {
            options.fullName = value;
        } else if (name == u"--window-geometry") {
            static const QRegularExpression pattern(QStringLiteral("^(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$"));
            const auto match = pattern.match(value);
            if (!match.hasMatch())
                return fail(QStringLiteral("--window-geometry wants WxH+X+Y"));
            options.geometry = QRect(match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
                                     match.captured(2).toInt());
        } else if (name == u"--elements") {
            bool ok = false;
            options.elements = value.toInt(&ok);
            if (!ok || options.elements <= 0)
                return fail(QStringLiteral("--elements wants a positive number"));
        } else if (name == u"--open-menu") {
            options.openMenu = value;
        } else if (name == u"--open-menu-delay") {
            bool ok = false;
            options.openMenuDelayMs = value.toInt(&ok);
            if (!ok || options.openMenuDelayMs < 0)
                return fail(QStringLiteral("--open-menu-delay wants milliseconds"));
        } else {
            return fail(QStringLiteral("unknown option %1").arg(name));
        }
    }
    return options;
}

} // namespace kavo::fixture
