#include "Kavo/control/IdentityDetector.h"

#include "Kavo/control/OutlineText.h"
#include "Kavo/platform/Accessibility.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace kavo {

namespace {

constexpr qsizetype longerThanName = 24;
constexpr double widestFrame = 600;
constexpr double highestFrame = 120;
// Only the start of a text is searched for the name: folding costs allocations per character,
// and another program's static text can be of any length.
constexpr qsizetype searchedUnits = 4096;

QString searched(const QString& text)
{
    if (text.size() <= searchedUnits)
        return text;
    return text.left(text.at(searchedUnits - 1).isHighSurrogate() ? searchedUnits - 1 : searchedUnits);
}

// A text with case and diacritics taken out, and for each of its UTF-16 units the range of
// the original text it came from, so that a match can be found in the original again.
struct Folded {
    QString text;
    std::vector<qsizetype> from; // start of the source character in the original
    std::vector<qsizetype> to;   // end of the source character in the original
};

Folded fold(const QString& original)
{
    Folded folded;
    folded.text.reserve(original.size());
    folded.from.reserve(size_t(original.size()));
    folded.to.reserve(size_t(original.size()));
    const auto append = [&](const QString& piece, qsizetype start, qsizetype end) {
        for (const QChar c : piece) {
            folded.text.append(c);
            folded.from.push_back(start);
            folded.to.push_back(end);
        }
    };
    for (qsizetype i = 0; i < original.size();) {
        const qsizetype start = i;
        const char32_t codePoint = original.at(i).isHighSurrogate() && i + 1 < original.size()
                && original.at(i + 1).isLowSurrogate()
            ? QChar::surrogateToUcs4(original.at(i), original.at(i + 1))
            : original.at(i).unicode();
        i += codePoint > 0xFFFF ? 2 : 1;
        if (codePoint < 0x80) {
            append(QString(QChar(char16_t(codePoint)).toLower()), start, i);
            continue;
        }
        // Canonical decomposition puts the accents apart; they are then dropped.
        const QString decomposed = QString::fromUcs4(&codePoint, 1).normalized(QString::NormalizationForm_D);
        QString bare;
        for (qsizetype j = 0; j < decomposed.size(); ++j) {
            const char32_t part = decomposed.at(j).isHighSurrogate() && j + 1 < decomposed.size()
                ? QChar::surrogateToUcs4(decomposed.at(j), decomposed.at(j + 1))
                : decomposed.at(j).unicode();
            const qsizetype units = part > 0xFFFF ? 2 : 1;
            if (QChar::category(part) != QChar::Mark_NonSpacing)
                bare += decomposed.mid(j, units);
            j += units - 1;
        }
        if (bare.isEmpty()) {
            // A combining mark of its own belongs to the character before it.
            for (qsizetype k = qsizetype(folded.to.size()) - 1; k >= 0 && folded.to[size_t(k)] == start; --k)
                folded.to[size_t(k)] = i;
            continue;
        }
        append(bare.toCaseFolded(), start, i);
    }
    return folded;
}

// The real-name field of the passwd entry, up to its first comma.
QString passwdRealName()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(suggested > 0 ? suggested : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
        return {};
    return QString::fromUtf8(found->pw_gecos).section(u',', 0, 0);
}

std::optional<QString> qualified(const std::optional<QString>& fullName)
{
    if (!fullName)
        return std::nullopt;
    const QString name = fullName->trimmed();
    if (name.split(u' ', Qt::SkipEmptyParts).size() < 2 || OutlineText::length(name) < 5)
        return std::nullopt;
    return name;
}

bool fitsFrame(const QRectF& frame) { return frame.width() <= widestFrame && frame.height() <= highestFrame; }

} // namespace

const std::optional<QString>& IdentityDetector::identityName()
{
    static const std::optional<QString> name = qualified(passwdRealName());
    return name;
}

const IdentityDetector& IdentityDetector::user()
{
    static const IdentityDetector detector(identityName());
    return detector;
}

IdentityDetector::IdentityDetector(const std::optional<QString>& fullName) : m_name(qualified(fullName))
{
    if (m_name) {
        m_nameLength = OutlineText::length(*m_name);
        m_folded = fold(*m_name).text;
    }
}

bool IdentityDetector::shows(const QString& text) const
{
    return m_name && !m_folded.isEmpty() && fold(searched(text)).text.contains(m_folded);
}

bool IdentityDetector::showsIdentity(const AXValues& values) const
{
    if (!m_name)
        return false;
    for (const char* name : {"AXValue", "AXTitle", "AXDescription"}) {
        if (const auto text = values.value(QLatin1String(name)).string(); text && shows(*text))
            return true;
    }
    return false;
}

bool IdentityDetector::namesIdentity(const QString& text) const
{
    if (!m_name || !OutlineText::fits(text, m_nameLength + longerThanName))
        return false;
    return shows(text);
}

std::optional<AXRange> IdentityDetector::find(const QString& text) const
{
    if (!m_name || m_folded.isEmpty())
        return std::nullopt;
    const Folded folded = fold(searched(text));
    const qsizetype at = folded.text.indexOf(m_folded);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = folded.from[size_t(at)];
    const qsizetype end = folded.to[size_t(at + m_folded.size() - 1)];
    return AXRange{start, end - start};
}

std::optional<QRectF> IdentityDetector::identityBox(Accessibility& accessibility, const AXElement& element,
                                                    const AXValues& values, const QString& role,
                                                    const QRectF& frame) const
{
    if (!m_name)
        return std::nullopt;

    if (role == u"AXStaticText") {
        const auto text = values.value(QStringLiteral("AXValue")).string();
        if (!text)
            return std::nullopt;
        const auto range = find(*text);
        if (!range)
            return std::nullopt;
        const AXResult<AXValue> bounds =
            accessibility.copyParameterizedAttributeValue(element, QStringLiteral("AXBoundsForRange"), *range);
        if (bounds.ok()) {
            if (const auto glyphs = bounds.value.rect(); glyphs && glyphs->width() >= 2 && glyphs->height() >= 2)
                return glyphs->adjusted(-3, -2, 3, 2);
        }
        if (namesIdentity(*text) && fitsFrame(frame))
            return frame;
        return std::nullopt;
    }

    // An image's description says what it shows; it is not text on screen.
    if (role == u"AXImage")
        return std::nullopt;

    for (const char* name : {"AXTitle", "AXDescription", "AXValue"}) {
        const auto text = values.value(QLatin1String(name)).string();
        if (text && namesIdentity(*text))
            return fitsFrame(frame) ? std::optional<QRectF>(frame) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace kavo
