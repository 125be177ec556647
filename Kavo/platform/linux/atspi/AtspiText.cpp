#include "Kavo/platform/linux/atspi/AtspiText.h"

#include "Kavo/platform/linux/atspi/AtspiInterfaces.h"
#include "Kavo/platform/linux/atspi/AtspiReply.h"

#include <algorithm>

namespace kavo::atspi {

namespace {

// Longer ranges take the toolkit's range extents instead of a box per character.
constexpr int characterBoundsLimit = 256;

} // namespace

qint64 AtspiText::BusText::toBus(qint64 offset) const
{
    return utf16Units ? offset : AtspiMapping::codePointOffset(text, offset);
}

qint64 AtspiText::BusText::fromBus(qint64 offset) const
{
    return utf16Units ? offset : AtspiMapping::utf16Offset(text, offset);
}

qint64 AtspiText::BusText::busLength(const QString& inserted) const
{
    return utf16Units ? inserted.size() : inserted.toUcs4().size();
}

AXResult<AXValue> AtspiText::characterCount(const Target& target)
{
    const auto text = m_reader.text(target);
    return text ? AXResult<AXValue>::success(AXValue(text->size())) : AXResult<AXValue>::failure(AXError::attributeUnsupported);
}

// The selected texts of several elements, their selection counts asked in one round: most
// fields have nothing selected, and then their text need not be read at all.
std::vector<AXResult<AXValue>> AtspiText::selectedTexts(const std::vector<Target>& targets)
{
    const auto facts = m_reader.readMany(targets, Needs {});
    std::vector<AXResult<AXValue>> results(targets.size(), AXResult<AXValue>::failure(AXError::noValue));
    std::vector<BusCall> calls;
    std::vector<std::size_t> asked;
    // The counts a read just before found (the walk's), else asked now.
    std::vector<std::optional<qint64>> counts(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Never the contents of a password field.
        if (facts[i].ok() && facts[i].value.facts.role == Role::passwordText)
            continue;
        counts[i] = m_reader.takeRecentSelections(targets[i]);
        if (counts[i])
            continue;
        calls.push_back(BusCall {targets[i].bus, targets[i].path, interface::text, "GetNSelections", nullptr});
        asked.push_back(i);
    }
    // The request the counts were read for has come: none is kept for another.
    m_reader.forgetRecentSelections();
    if (!calls.empty()) {
        const std::vector<BusReply> replies = m_reader.bus().callAll(std::move(calls));
        for (std::size_t k = 0; k < asked.size(); ++k) {
            if (replies[k].ok())
                counts[asked[k]] = reply::integer(replies[k]).value_or(0);
            else
                results[asked[k]] = AXResult<AXValue>::failure(AXError::attributeUnsupported);
        }
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!counts[i])
            continue;
        if (*counts[i] <= 0)
            results[i] = AXResult<AXValue>::success(AXValue(QString()));
        else
            results[i] = selectedPart(targets[i]); // something is selected: rare, read on its own
    }
    return results;
}

// The text and its offset unit; only a text with characters beyond the basic plane needs
// the character count to tell which unit the toolkit uses.
std::optional<AtspiText::BusText> AtspiText::busText(const Target& target)
{
    auto text = m_reader.text(target);
    if (!text)
        return std::nullopt;
    BusText busText {std::move(*text)};
    if (AtspiMapping::unitsDiffer(busText.text)) {
        const auto count = reply::propertyInt(m_reader.getProperty(target, interface::text, "CharacterCount"));
        busText.utf16Units = count && AtspiMapping::countsUtf16Units(busText.text, *count);
    }
    return busText;
}

// The first selection as code points, nullopt when there is none.
std::optional<std::pair<qint64, qint64>> AtspiText::selection(const Target& target)
{
    const auto count = reply::integer(m_reader.call(target, interface::text, "GetNSelections"));
    if (!count || *count <= 0)
        return std::nullopt;
    return firstSelection(target);
}

// The first selection, for an element that has one.
std::optional<std::pair<qint64, qint64>> AtspiText::firstSelection(const Target& target)
{
    const BusReply r = m_reader.call(target, interface::text, "GetSelection", g_variant_new("(i)", 0));
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(ii)")))
        return std::nullopt;
    gint32 start = 0, end = 0;
    g_variant_get(r.value.get(), "(ii)", &start, &end);
    if (start == end)
        return std::nullopt;
    return std::pair {qint64(std::min(start, end)), qint64(std::max(start, end))};
}

AXResult<AXValue> AtspiText::selectedText(const Target& target) { return selectedTexts({target}).front(); }

// The selected part of the text of an element that has a selection.
AXResult<AXValue> AtspiText::selectedPart(const Target& target)
{
    const auto text = busText(target);
    if (!text)
        return AXResult<AXValue>::failure(AXError::attributeUnsupported);
    const auto selected = firstSelection(target);
    if (!selected)
        return AXResult<AXValue>::success(AXValue(QString()));
    const qint64 start = text->fromBus(selected->first);
    const qint64 end = text->fromBus(selected->second);
    return AXResult<AXValue>::success(AXValue(text->text.mid(start, end - start)));
}

AXResult<AXValue> AtspiText::selectedRange(const Target& target)
{
    const auto text = busText(target);
    if (!text)
        return AXResult<AXValue>::failure(AXError::attributeUnsupported);
    if (const auto selected = selection(target)) {
        const qint64 start = text->fromBus(selected->first);
        const qint64 end = text->fromBus(selected->second);
        return AXResult<AXValue>::success(AXValue(AXRange {start, end - start}));
    }
    const auto caret = reply::propertyInt(m_reader.getProperty(target, interface::text, "CaretOffset"));
    if (!caret)
        return AXResult<AXValue>::failure(AXError::noValue);
    return AXResult<AXValue>::success(AXValue(AXRange {text->fromBus(*caret), 0}));
}

// The parts of a scroll area: its scroll bars (directly or in the holders Qt puts them in)
// and the content, beneath the viewport when there is one.

qint64 AtspiText::insertLength(const Target& target, const QString& inserted)
{
    // The toolkits read InsertText's length apart: GTK's bridge as bytes of UTF-8 (a count of
    // characters cuts the last ones off, or one beyond ASCII in half, and the write fails), Qt's
    // as UTF-16 units (it resizes the text to that length).
    auto known = m_byteLengths.find(target.bus);
    if (known == m_byteLengths.end()) {
        const auto name = reply::propertyString(
            m_reader.getProperty(Target::at(target.bus, AtspiNode::rootPath()), "org.a11y.atspi.Application", "ToolkitName"));
        known = m_byteLengths.emplace(target.bus, !name || !name->startsWith(u"Qt", Qt::CaseInsensitive)).first;
    }
    return known->second ? inserted.toUtf8().size() : inserted.size();
}

AXError AtspiText::setSelectedText(const Target& target, const QString& replacement)
{
    const auto text = busText(target);
    if (!text)
        return AXError::attributeUnsupported;
    qint64 start = 0;
    if (const auto selected = selection(target)) {
        const BusReply removed = m_reader.call(target, interface::editableText, "DeleteText",
                                             g_variant_new("(ii)", gint32(selected->first), gint32(selected->second)));
        if (!removed.ok())
            return removed.error;
        start = selected->first;
    } else {
        const auto caret = reply::propertyInt(m_reader.getProperty(target, interface::text, "CaretOffset"));
        start = caret.value_or(text->toBus(text->text.size()));
    }
    const QByteArray utf8 = replacement.toUtf8();
    const gint32 points = gint32(text->busLength(replacement));
    const BusReply inserted = m_reader.call(target, interface::editableText, "InsertText",
                                          g_variant_new("(isi)", gint32(start), utf8.constData(),
                                                        gint32(insertLength(target, replacement))));
    const AXError error = reply::writeError(inserted);
    if (error == AXError::success)
        m_reader.call(target, interface::text, "SetCaretOffset", g_variant_new("(i)", gint32(start + points)));
    return error;
}

AXError AtspiText::setSelectedRange(const Target& target, const AXRange& range)
{
    const auto text = busText(target);
    if (!text)
        return AXError::attributeUnsupported;
    if (range.location < 0 || range.length < 0 || range.location + range.length > text->text.size())
        return AXError::illegalArgument;
    const gint32 start = gint32(text->toBus(range.location));
    const gint32 end = gint32(text->toBus(range.location + range.length));
    if (start == end)
        return reply::writeError(m_reader.call(target, interface::text, "SetCaretOffset", g_variant_new("(i)", start)));
    const auto count = reply::integer(m_reader.call(target, interface::text, "GetNSelections"));
    if (count && *count > 0)
        return reply::writeError(m_reader.call(target, interface::text, "SetSelection", g_variant_new("(iii)", 0, start, end)));
    return reply::writeError(m_reader.call(target, interface::text, "AddSelection", g_variant_new("(ii)", start, end)));
}

AXResult<AXValue> AtspiText::boundsForRange(const Target& target, const AXValue& parameter)
{
    const auto range = parameter.range();
    if (!range)
        return AXResult<AXValue>::failure(AXError::illegalArgument);
    const auto text = busText(target);
    if (!text)
        return AXResult<AXValue>::failure(AXError::parameterizedAttributeUnsupported);
    // A web paragraph's value is its text without the marks of the links and images in it, and
    // the range counts in that value; the bus counts in the text with them.
    qint64 first = range->location;
    qint64 last = range->location + range->length;
    qint64 length = text->text.size();
    if (text->text.contains(QChar(0xFFFC))) {
        const auto facts = m_reader.readMany({target}, Needs {});
        if (facts.front().ok() && AtspiMapping::dropsObjectMarks(facts.front().value.facts.role)) {
            length = AtspiMapping::withoutObjectMarks(text->text).size();
            if (range->length > 0 && last <= length) {
                first = AtspiMapping::offsetWithObjectMarks(text->text, first);
                last = AtspiMapping::offsetWithObjectMarks(text->text, last - 1) + 1;
            }
        }
    }
    if (range->location < 0 || range->length < 0 || range->location + range->length > length)
        return AXResult<AXValue>::failure(AXError::illegalArgument);
    const gint32 start = gint32(text->toBus(first));
    const gint32 end = gint32(text->toBus(last));
    QRect bounds;
    if (end - start <= characterBoundsLimit) {
        // The union of the characters' own boxes: Qt's range extents take in the character
        // after the range as well.
        std::vector<BusCall> calls;
        for (gint32 offset = start; offset < end; ++offset)
            calls.push_back(BusCall {target.bus, target.path, interface::text, "GetCharacterExtents",
                                     g_variant_new("(iu)", offset, screenCoordinates)});
        for (const BusReply& character : m_reader.bus().callAll(std::move(calls)))
            if (const auto box = reply::rect(character); box && !box->isEmpty())
                bounds = bounds.united(*box);
    } else {
        bounds = reply::rect(m_reader.call(target, interface::text, "GetRangeExtents",
                                         g_variant_new("(iiu)", start, end, screenCoordinates)))
                     .value_or(QRect());
    }
    if (bounds.isEmpty())
        return AXResult<AXValue>::failure(AXError::cannotComplete);
    return AXResult<AXValue>::success(AXValue(QRectF(bounds.translated(target.place.offset))));
}

} // namespace kavo::atspi
