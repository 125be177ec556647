#include "Kavo/control/OutlineText.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace kavo {

namespace {

// Below U+0300 every character but a carriage return (which joins a following line feed) is a
// cluster of its own, so most texts need no boundary search.
bool simple(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300 && c != u'\r'; });
}

QString decimal(qint64 number) { return QString::number(number); }

// Halves go away from zero.
qint64 rounded(double value) { return qint64(std::round(value)); }

// The fractional part dropped, toward zero.
qint64 truncated(double value) { return qint64(std::trunc(value)); }

QString compact(const QJsonDocument& document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

bool isTrue(const AXValues& values, const QString& name) { return values.value(name).boolean() == true; }
bool isFalse(const AXValues& values, const QString& name) { return values.value(name).boolean() == false; }

double area(const QRectF& rect) { return rect.width() * rect.height(); }

} // namespace

QString OutlineText::prefix(const QString& text, qsizetype characters)
{
    if (characters <= 0)
        return {};
    if (simple(text))
        return text.left(characters);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < characters; ++taken) {
        const qsizetype next = clusters.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

qsizetype OutlineText::length(const QString& text)
{
    if (simple(text))
        return text.size();
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (clusters.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString OutlineText::json(const QString& s)
{
    // Qt's writer escapes exactly the quotation mark, the backslash and control characters and
    // leaves slashes and non-ASCII characters as they are.
    const QString list = compact(QJsonDocument(QJsonArray{s}));
    if (list.size() < 2)
        return QStringLiteral("\"\"");
    return list.mid(1, list.size() - 2);
}

QString OutlineText::jsonArray(const QStringList& list) { return compact(QJsonDocument(QJsonArray::fromStringList(list))); }

QString OutlineText::jsonObject(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, and doubles with whole values are written as integers.
    return compact(QJsonDocument(object));
}

std::optional<QString> OutlineText::string(const AXValue& value)
{
    if (auto text = value.string())
        return text;
    if (auto boolean = value.boolean())
        return *boolean ? QStringLiteral("1") : QStringLiteral("0");
    if (auto integer = value.integer())
        return decimal(*integer);
    if (auto real = value.number())
        return QString::number(*real, 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

QString OutlineText::location(const QRectF& frame, const QRectF& window, const QRectF& clip)
{
    const QRectF visible = frame.intersected(clip);
    if (!visible.isEmpty() && visible.width() >= 2 && visible.height() >= 2) {
        const QPointF centre = visible.center();
        return QStringLiteral("visible at (%1,%2) window points")
            .arg(rounded(centre.x() - window.left()))
            .arg(rounded(centre.y() - window.top()));
    }
    QStringList directions;
    if (frame.bottom() <= clip.top())
        directions.append(QStringLiteral("above"));
    if (clip.bottom() <= frame.top())
        directions.append(QStringLiteral("below"));
    if (frame.right() <= clip.left())
        directions.append(QStringLiteral("left"));
    if (clip.right() <= frame.left())
        directions.append(QStringLiteral("right"));
    const QString where = directions.isEmpty() ? QStringLiteral("clipped") : directions.join(u'-');
    return QStringLiteral("offscreen-") + where + QStringLiteral(" (scroll to reveal)");
}

QString OutlineText::row(const Row& row)
{
    static const QString enabled = QStringLiteral("AXEnabled");
    static const QString focused = QStringLiteral("AXFocused");
    static const QString selected = QStringLiteral("AXSelected");
    static const QString expanded = QStringLiteral("AXExpanded");
    static const QString value = QStringLiteral("AXValue");

    QString text = QStringLiteral("  [") + row.reference + QStringLiteral("] ") + row.role;
    if (!row.name.isEmpty())
        text += u' ' + json(prefix(row.name, 200));

    if (isFalse(row.values, enabled))
        text += QStringLiteral(" disabled");
    if (isTrue(row.values, focused))
        text += QStringLiteral(" focused");
    if (isTrue(row.values, selected))
        text += QStringLiteral(" selected");
    if (isTrue(row.values, expanded))
        text += QStringLiteral(" expanded");
    else if (isFalse(row.values, expanded))
        text += QStringLiteral(" collapsed");
    const bool toggles = row.role == u"checkbox" || row.role == u"radio" || row.role == u"switch";
    if (toggles) {
        if (const auto state = row.values.value(value).integer())
            text += *state == 1 ? QStringLiteral(" checked") : QStringLiteral(" unchecked");
    }
    if (row.secure)
        text += QStringLiteral(" secure");
    const bool textual = row.role == u"textbox" || row.role == u"searchbox";
    if (!row.secure && textual && row.selectedText && !row.selectedText->trimmed().isEmpty())
        text += QStringLiteral(" selected");

    // A password field never shows what it holds.
    const bool valued = textual || row.role == u"combobox" || row.role == u"slider";
    if (!row.secure && valued) {
        if (const auto shown = string(row.values.value(value)); shown && !shown->isEmpty())
            text += QStringLiteral(" value=") + json(prefix(*shown, 120));
    }
    if (row.role == u"combobox" && row.axRole == u"AXPopUpButton" && !row.options.isEmpty())
        text += QStringLiteral(" options=") + jsonArray(row.options);
    if (row.scope && *row.scope != row.name)
        text += QStringLiteral(" in ") + json(prefix(*row.scope, 120));
    text += QStringLiteral(" \u2014 ") + row.location;
    return text;
}

QString OutlineText::label(const QString& role, const QString& name)
{
    if (name.isEmpty())
        return role;
    return role + u' ' + json(prefix(name, 80));
}

QString OutlineText::menuBarRow(const QString& reference, const QString& title, const QRectF& frame,
                                const QRectF& window)
{
    // Put together piece by piece: a title may hold "%1" and must not be taken for a marker.
    const QPointF centre = frame.center();
    return QStringLiteral("  [") + reference + QStringLiteral("] menubaritem ") + json(title)
        + QStringLiteral(" in \"menu bar\" \u2014 visible at (") + decimal(truncated(centre.x() - window.left()))
        + u',' + decimal(truncated(centre.y() - window.top())) + QStringLiteral(") menu bar");
}

QJsonObject OutlineText::scrollRegion(const QRectF& frame, const QRectF& window, double up, double down,
                                      double left, double right)
{
    const QPointF centre = frame.center();
    const bool page = area(frame) > area(window) / 2;
    return QJsonObject{
        {QStringLiteral("kind"), page ? QStringLiteral("page") : QStringLiteral("panel")},
        {QStringLiteral("wheelAt"),
         QJsonObject{{QStringLiteral("x"), truncated(centre.x() - window.left())},
                     {QStringLiteral("y"), truncated(centre.y() - window.top())}}},
        {QStringLiteral("remainingPixels"),
         QJsonObject{{QStringLiteral("up"), up},
                     {QStringLiteral("down"), down},
                     {QStringLiteral("left"), left},
                     {QStringLiteral("right"), right}}},
    };
}

QJsonArray OutlineText::clippedRegions(const QList<QRectF>& squashed, const QList<QRectF>& containers,
                                       const QRectF& window)
{
    // Smaller containers claim their rows before the larger ones that hold them.
    std::vector<qsizetype> order(containers.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return area(containers[a]) < area(containers[b]); });

    std::vector<bool> used(squashed.size(), false);
    QJsonArray regions;
    for (const qsizetype index : order) {
        const QRectF& container = containers[index];
        const auto along = [&](double edge) {
            QList<qsizetype> rows;
            for (qsizetype i = 0; i < squashed.size(); ++i) {
                const QRectF& row = squashed[i];
                if (!used[size_t(i)] && std::abs(row.center().y() - edge) <= 2 && row.left() >= container.left() - 2
                    && row.right() <= container.right() + 2)
                    rows.append(i);
            }
            // One collapsed row is as likely a divider as a hidden row.
            if (rows.size() < 2)
                rows.clear();
            return rows;
        };
        const QList<qsizetype> bottom = along(container.bottom() - 1);
        const QList<qsizetype> top = along(container.top() + 1);
        if (bottom.isEmpty() && top.isEmpty())
            continue;
        for (const qsizetype i : bottom + top)
            used[size_t(i)] = true;
        regions.append(scrollRegion(container, window, 30.0 * double(top.size()), 30.0 * double(bottom.size()), 0, 0));
    }
    return regions;
}

QString OutlineText::scrollAreaLine(const QJsonArray& regions)
{
    return QStringLiteral("Scroll areas (layout only; offscreen content is not visual proof): ")
        + jsonObject(QJsonObject{{QStringLiteral("regions"), regions}});
}

} // namespace kavo
