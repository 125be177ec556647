#include "Kavo/ui/bar/BarSwitches.h"

#include <cctype>
#include <clocale>
#include <locale.h>
#include <cmath>
#include <cstdlib>

namespace kavo {

const QStringList& BarSwitches::materials()
{
    static const QStringList names{
        QStringLiteral("hudWindow"), QStringLiteral("fullScreenUI"), QStringLiteral("popover"),
        QStringLiteral("menu"),      QStringLiteral("sidebar"),      QStringLiteral("underWindowBackground"),
        QStringLiteral("titlebar"),  QStringLiteral("headerView"),   QStringLiteral("sheet"),
        QStringLiteral("windowBackground"), QStringLiteral("toolTip")};
    return names;
}

std::optional<QString> BarSwitches::value(const QStringList& arguments, const QString& name)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

std::optional<double> BarSwitches::number(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || text.size() != bytes.size())
        return std::nullopt;
    // strtod skips leading blanks; the whole argument must be the number.
    const unsigned char first = static_cast<unsigned char>(bytes.front());
    if (std::isspace(first))
        return std::nullopt;
    // The process locale may use a decimal comma; the switches are written with a point.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    const char* begin = bytes.constData();
    char* end = nullptr;
    const double parsed = strtod_l(begin, &end, cLocale);
    if (end != begin + bytes.size() || !std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

QString BarSwitches::material(const QStringList& arguments)
{
    const auto name = value(arguments, QStringLiteral("--material"));
    return name && materials().contains(*name) ? *name : defaultMaterial;
}

double BarSwitches::glassAlpha(const QStringList& arguments)
{
    const auto text = value(arguments, QStringLiteral("--glass-alpha"));
    return text ? number(*text).value_or(defaultGlassAlpha) : defaultGlassAlpha;
}

double BarSwitches::blur(const QStringList& arguments)
{
    const auto text = value(arguments, QStringLiteral("--blur"));
    return text ? number(*text).value_or(defaultBlur) : defaultBlur;
}

float BarSwitches::tint(const QStringList& arguments)
{
    const auto text = value(arguments, QStringLiteral("--tint"));
    if (!text)
        return defaultTint;
    const auto parsed = number(*text);
    if (!parsed || !std::isfinite(float(*parsed)))
        return defaultTint;
    return float(*parsed);
}

} // namespace kavo
