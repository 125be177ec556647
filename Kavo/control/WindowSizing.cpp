#include "Kavo/control/WindowSizing.h"

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

// Halves go away from zero.
int rounded(double value) { return int(std::round(value)); }

const QString reasonNames[] = {
    QStringLiteral("control_off"),      QStringLiteral("display"),     QStringLiteral("not_resizable"),
    QStringLiteral("fitted_to_screen"), QStringLiteral("app_limited"),
};

} // namespace

const QMap<QString, QSizeF>& WindowSizing::presets()
{
    static const QMap<QString, QSizeF> sizes {
        {QStringLiteral("1280x720"), QSizeF(1280, 720)},
        {QStringLiteral("1440x900"), QSizeF(1440, 900)},
        {QStringLiteral("1920x1080"), QSizeF(1920, 1080)},
    };
    return sizes;
}

QString WindowSizing::Report::rawValue(Reason reason) { return reasonNames[int(reason)]; }

std::optional<WindowSizing::Report::Reason> WindowSizing::Report::reasonFrom(const QString& raw)
{
    for (int i = 0; i < int(std::size(reasonNames)); ++i)
        if (reasonNames[i] == raw)
            return Reason(i);
    return std::nullopt;
}

QJsonObject WindowSizing::Report::payload() const
{
    QJsonObject object {{QStringLiteral("requested"), requested},
                        {QStringLiteral("width"), width},
                        {QStringLiteral("height"), height},
                        {QStringLiteral("resized"), resized}};
    if (reason)
        object.insert(QStringLiteral("reason"), rawValue(*reason));
    if (restored)
        object.insert(QStringLiteral("restored"), *restored);
    return object;
}

QSizeF WindowSizing::fit(const QSizeF& size, const QSizeF& available)
{
    if (size.width() <= 0 || size.height() <= 0 || available.width() <= 0 || available.height() <= 0)
        return size;
    const double scale = std::min({1.0, available.width() / size.width(), available.height() / size.height()});
    return QSizeF(std::floor(scale * size.width()), std::floor(scale * size.height()));
}

QPointF WindowSizing::origin(const QSizeF& size, const QRectF& frame, const QRectF& visible)
{
    const double x = std::min(std::max(frame.left(), visible.left()),
                              std::max(visible.left(), visible.right() - size.width()));
    const double y = std::min(std::max(frame.top(), visible.top()),
                              std::max(visible.top(), visible.bottom() - size.height()));
    return QPointF(rounded(x), rounded(y));
}

bool WindowSizing::close(const QSizeF& a, const QSizeF& b, double tolerance)
{
    return std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

bool WindowSizing::near(const QPointF& a, const QPointF& b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

WindowSizing::Report WindowSizing::report(const QString& requested, const QSizeF& preset, const QSizeF& target,
                                          const QSizeF& before, const QSizeF& after)
{
    Report report;
    report.requested = requested;
    report.resized = !close(after, before);
    if (!close(after, target))
        report.reason = report.resized ? Report::Reason::appLimited : Report::Reason::notResizable;
    else if (!close(target, preset))
        report.reason = Report::Reason::fittedToScreen;
    report.width = rounded(after.width());
    report.height = rounded(after.height());
    return report;
}

} // namespace kavo
