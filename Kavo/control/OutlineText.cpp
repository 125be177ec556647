#include "Kavo/control/OutlineText.h"

#include <QJsonDocument>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace kavo {

namespace {

// Extended grapheme clusters after the default Unicode rules, walked forward from the start of
// the text. Each boundary depends only on what comes before it and on the code point after it,
// so a cut at a boundary is segmented the same way again: a cut of n characters counts n.
// (Qt's own finder tailors Thai and Indic text by looking at the whole text, so a cut and a
// count of it could disagree.)
enum class Break { other, cr, lf, control, extend, zwj, spacingMark, regional, l, v, t, lv, lvt, pictographic };

bool within(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

bool pictographic(char32_t c)
{
    if (c < 0x00A9)
        return false;
    if (c == 0x00A9 || c == 0x00AE || c == 0x203C || c == 0x2049 || c == 0x2122 || c == 0x2139 || c == 0x2328
        || c == 0x23CF || c == 0x24C2 || c == 0x25B6 || c == 0x25C0 || c == 0x2B50 || c == 0x2B55 || c == 0x3030
        || c == 0x303D || c == 0x3297 || c == 0x3299)
        return true;
    return within(c, 0x2194, 0x2199) || within(c, 0x21A9, 0x21AA) || within(c, 0x231A, 0x231B)
        || within(c, 0x23E9, 0x23F3) || within(c, 0x23F8, 0x23FA) || within(c, 0x25AA, 0x25AB)
        || within(c, 0x25FB, 0x25FE) || within(c, 0x2600, 0x27BF) || within(c, 0x2934, 0x2935)
        || within(c, 0x2B05, 0x2B07) || within(c, 0x2B1B, 0x2B1C)
        || (within(c, 0x1F000, 0x1FAFF) && !within(c, 0x1F1E6, 0x1F1FF) && !within(c, 0x1F3FB, 0x1F3FF))
        || within(c, 0x1FC00, 0x1FFFD);
}

Break breakOf(char32_t c)
{
    if (c < 0x7F)
        return c == u'\r' ? Break::cr : c == u'\n' ? Break::lf : c < 0x20 ? Break::control : Break::other;
    if (c == 0x200D)
        return Break::zwj;
    if (c == 0x200C || within(c, 0x1F3FB, 0x1F3FF) || within(c, 0xE0020, 0xE007F) || within(c, 0xFF9E, 0xFF9F))
        return Break::extend;
    if (within(c, 0x1F1E6, 0x1F1FF))
        return Break::regional;
    if (within(c, 0x1100, 0x115F) || within(c, 0xA960, 0xA97C))
        return Break::l;
    if (within(c, 0x1160, 0x11A7) || within(c, 0xD7B0, 0xD7C6))
        return Break::v;
    if (within(c, 0x11A8, 0x11FF) || within(c, 0xD7CB, 0xD7FB))
        return Break::t;
    if (within(c, 0xAC00, 0xD7A3))
        return (c - 0xAC00) % 28 == 0 ? Break::lv : Break::lvt;
    if (c == 0x0E33 || c == 0x0EB3)
        return Break::spacingMark;
    if (pictographic(c))
        return Break::pictographic;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return Break::extend;
    case QChar::Mark_SpacingCombining:
        return Break::spacingMark;
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
        return Break::control;
    default:
        return Break::other;
    }
}

bool breaksLine(Break b) { return b == Break::cr || b == Break::lf || b == Break::control; }

class Clusters {
public:
    explicit Clusters(QStringView text) : m_text(text) {}

    // The end of the next cluster, or -1 at the end of the text.
    qsizetype next()
    {
        if (m_at >= m_text.size())
            return -1;
        Break previous = read();
        if (previous == Break::cr && m_at < m_text.size() && m_text[m_at] == u'\n')
            ++m_at;
        if (breaksLine(previous))
            return m_at;
        bool emoji = previous == Break::pictographic; // a pictograph, then marks and joiners
        bool joined = false;                           // ... and now a zero-width joiner
        int regionals = previous == Break::regional ? 1 : 0;
        while (m_at < m_text.size()) {
            const qsizetype start = m_at;
            const Break current = read();
            if (!joins(previous, current, emoji && joined, regionals)) {
                m_at = start;
                break;
            }
            joined = current == Break::zwj && emoji;
            if (current == Break::pictographic)
                emoji = true;
            else if (current != Break::extend && current != Break::zwj)
                emoji = false;
            if (current == Break::regional)
                ++regionals;
            previous = current;
        }
        return m_at;
    }

private:
    Break read()
    {
        char32_t c = m_text[m_at].unicode();
        ++m_at;
        if (QChar::isHighSurrogate(c) && m_at < m_text.size() && m_text[m_at].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), m_text[m_at++].unicode());
        return breakOf(c);
    }

    static bool joins(Break previous, Break current, bool afterEmojiJoiner, int regionals)
    {
        if (breaksLine(current))
            return false;
        if (current == Break::extend || current == Break::zwj || current == Break::spacingMark)
            return true;
        switch (previous) {
        case Break::l:
            return current == Break::l || current == Break::v || current == Break::lv || current == Break::lvt;
        case Break::lv:
        case Break::v:
            return current == Break::v || current == Break::t;
        case Break::lvt:
        case Break::t:
            return current == Break::t;
        case Break::zwj:
            return afterEmojiJoiner && current == Break::pictographic;
        case Break::regional:
            return current == Break::regional && regionals % 2 == 1;
        default:
            return false;
        }
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

QString decimal(qint64 number) { return QString::number(number); }

// Halves go away from zero.
qint64 rounded(double value) { return qint64(std::round(value)); }

// The fractional part dropped, toward zero.
qint64 truncated(double value) { return qint64(std::trunc(value)); }

// Qt's writer escapes the quotation mark, the backslash and the C0 controls only. DEL and the
// C1 controls are escaped too, and so are the line and paragraph separators: a reader that
// splits lines the Unicode way would otherwise take a name holding one for a new row. None of
// them can stand outside a string in the writer's output.
QString compact(const QJsonDocument& document)
{
    QString text = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    const auto raw = [](QChar c) {
        return (c.unicode() >= 0x7F && c.unicode() <= 0x9F) || c.unicode() == 0x2028 || c.unicode() == 0x2029;
    };
    if (std::none_of(text.cbegin(), text.cend(), raw))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : std::as_const(text)) {
        if (raw(c))
            escaped += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QChar(u'0'));
        else
            escaped += c;
    }
    return escaped;
}

bool isTrue(const AXValues& values, const QString& name) { return values.value(name).boolean() == true; }
bool isFalse(const AXValues& values, const QString& name) { return values.value(name).boolean() == false; }

double area(const QRectF& rect) { return rect.width() * rect.height(); }

} // namespace

QString OutlineText::prefix(const QString& text, qsizetype characters)
{
    if (characters <= 0 || text.isEmpty())
        return {};
    // A cluster has no size bound ("a" and a million combining marks is one character), so a
    // cut is bounded in UTF-16 units as well. Only the part of the text that can decide the
    // cut is walked: a boundary depends on the code point after it, which may be a pair.
    const qsizetype budget = characters > text.size() / unitsPerCharacter ? text.size() : characters * unitsPerCharacter;
    Clusters clusters(QStringView(text).left(std::min(text.size(), budget + 2)));
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < characters; ++taken) {
        const qsizetype next = clusters.next();
        if (next < 0 || next > budget)
            break;
        end = next;
    }
    if (end == 0) {
        // The first character alone is larger than the bound: cut it between code points.
        end = budget;
        if (text.at(end - 1).isHighSurrogate())
            --end;
    }
    return text.left(end);
}

qsizetype OutlineText::length(const QString& text)
{
    Clusters clusters(text);
    qsizetype count = 0;
    while (clusters.next() >= 0)
        ++count;
    return count;
}

bool OutlineText::fits(const QString& text, qsizetype characters)
{
    return text.size() <= characters * unitsPerCharacter && length(text) <= characters;
}

QString OutlineText::json(const QString& s)
{
    // Written as Qt's writer and compact() together write a string, without a document for each
    // of the read's many names and values: the quotation mark, the backslash and control
    // characters escaped, a lone surrogate too, slashes and other characters as they are.
    static constexpr char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    const auto escape = [&](char16_t c) {
        const char16_t units[] = {u'\\', u'u', char16_t(hex[(c >> 12) & 0xF]), char16_t(hex[(c >> 8) & 0xF]),
                                  char16_t(hex[(c >> 4) & 0xF]), char16_t(hex[c & 0xF])};
        out.append(reinterpret_cast<const QChar*>(units), 6);
    };
    const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
    const char16_t* end = p + s.size();
    for (; p < end; ++p) {
        const char16_t c = *p;
        switch (c) {
        case u'"': out += QLatin1String("\\\""); continue;
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\b': out += QLatin1String("\\b"); continue;
        case u'\f': out += QLatin1String("\\f"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
            escape(c);
        } else if (QChar::isHighSurrogate(c) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
            out.append(QChar(c));
            out.append(QChar(*++p));
        } else if (QChar::isSurrogate(c)) {
            escape(c);
        } else {
            out.append(QChar(c));
        }
    }
    out += u'"';
    return out;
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
    return QStringLiteral("  [") + reference + QStringLiteral("] menubaritem ") + json(prefix(title, menuBarTitleCharacters))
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
