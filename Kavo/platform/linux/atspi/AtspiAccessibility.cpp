#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"

#include "Kavo/platform/WindowLevel.h"
#include "Kavo/platform/WindowServer.h"
#include "Kavo/platform/linux/atspi/AtspiBus.h"
#include "Kavo/platform/linux/atspi/AtspiMapping.h"
#include "Kavo/platform/linux/atspi/AtspiNode.h"
#include "Kavo/platform/linux/atspi/AtspiReader.h"
#include "Kavo/platform/linux/atspi/X11WindowControl.h"

#include <QSet>

#include <cmath>
#include <type_traits>

namespace kavo {

using namespace atspi;

namespace {

using Target = AtspiReader::Target;

constexpr const char* textInterfaceName = "org.a11y.atspi.Text";
constexpr const char* editableTextInterfaceName = "org.a11y.atspi.EditableText";
constexpr const char* valueInterfaceName = "org.a11y.atspi.Value";
constexpr const char* accessibleInterfaceName = "org.a11y.atspi.Accessible";
constexpr const char* componentInterfaceName = "org.a11y.atspi.Component";
constexpr const char* actionInterfaceName = "org.a11y.atspi.Action";
constexpr double windowTolerance = 3.0;
constexpr int searchLimit = 3000;
constexpr int characterBoundsLimit = 256;

// The attributes that come out of one read of an element's facts.
const QSet<QString>& factAttributes()
{
    static const QSet<QString> names = {
        QStringLiteral("AXRole"), QStringLiteral("AXSubrole"), QStringLiteral("AXTitle"),
        QStringLiteral("AXDescription"), QStringLiteral("AXValue"), QStringLiteral("AXEnabled"),
        QStringLiteral("AXFocused"), QStringLiteral("AXSelected"), QStringLiteral("AXExpanded"),
        QStringLiteral("AXPosition"), QStringLiteral("AXSize"), QStringLiteral("AXPlaceholderValue"),
        QStringLiteral("AXHelp"), QStringLiteral("AXChildren"), QStringLiteral("AXWindows"), QStringLiteral("AXMain"),
    };
    return names;
}

Needs needsFor(const QStringList& names)
{
    Needs needs;
    for (const QString& name : names) {
        if (name == u"AXRole" || name == u"AXSubrole") {
            needs.role = true;
            // The walk reads an element's actions right after these; fetch them with it.
            needs.actions = true;
        } else if (name == u"AXTitle") {
            needs.name = true;
        } else if (name == u"AXDescription") {
            needs.description = true;
        } else if (name == u"AXValue") {
            needs.value = true;
        } else if (name == u"AXEnabled" || name == u"AXFocused" || name == u"AXSelected" || name == u"AXExpanded"
                   || name == u"AXMain") {
            needs.states = true;
        } else if (name == u"AXPosition" || name == u"AXSize") {
            needs.extents = true;
        } else if (name == u"AXPlaceholderValue") {
            needs.attributes = true;
        } else if (name == u"AXHelp") {
            needs.help = true;
        } else if (name == u"AXChildren" || name == u"AXWindows") {
            needs.children = true;
        }
    }
    return needs;
}

template <typename T>
AXResult<T> fail(AXError error)
{
    return AXResult<T>::failure(error);
}

AXResult<AXValue> present(AXValue value)
{
    if (value.isAbsent())
        return fail<AXValue>(AXError::noValue);
    return AXResult<AXValue>::success(std::move(value));
}

bool near(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) < windowTolerance && std::abs(a.y() - b.y()) < windowTolerance
        && std::abs(a.width() - b.width()) < windowTolerance && std::abs(a.height() - b.height()) < windowTolerance;
}

// An element's text with the unit its toolkit counts offsets in on the bus.
struct BusText {
    QString text;
    bool utf16Units = true;

    qint64 toBus(qint64 offset) const { return utf16Units ? offset : AtspiMapping::codePointOffset(text, offset); }
    qint64 fromBus(qint64 offset) const { return utf16Units ? offset : AtspiMapping::utf16Offset(text, offset); }
    qint64 busLength(const QString& inserted) const { return utf16Units ? inserted.size() : inserted.toUcs4().size(); }
};

AXError actionError(const BusReply& reply)
{
    if (reply.ok())
        return reply::boolean(reply).value_or(true) ? AXError::success : AXError::cannotComplete;
    return reply.error == AXError::attributeUnsupported ? AXError::actionUnsupported : reply.error;
}

AXError writeError(const BusReply& reply)
{
    if (reply.ok())
        return reply::boolean(reply).value_or(true) ? AXError::success : AXError::failure;
    return reply.error;
}

// The answers of a request about several elements, in their order: `many` answers for those that
// name an element of this backend, the others fail with the error their element gives.
template <typename Many>
auto ofTargets(atspi::AtspiReader& reader, const QList<AXElement>& elements, const Many& many)
{
    using Result = typename std::invoke_result_t<const Many&, const std::vector<atspi::AtspiReader::Target>&>::value_type;
    QList<Result> results;
    std::vector<atspi::AtspiReader::Target> targets;
    std::vector<int> slot(elements.size(), -1);
    for (qsizetype i = 0; i < elements.size(); ++i) {
        auto target = reader.target(elements[i]);
        results.append(target.ok() ? Result::failure(AXError::failure) : Result::failure(target.error));
        if (target.ok()) {
            slot[i] = int(targets.size());
            targets.push_back(std::move(target.value));
        }
    }
    auto answers = many(targets);
    for (qsizetype i = 0; i < elements.size(); ++i)
        if (slot[i] >= 0)
            results[i] = std::move(answers[size_t(slot[i])]);
    return results;
}

} // namespace

// The requests themselves, on the accessibility thread.
struct AtspiAccessibility::Work {
    AtspiReader& reader;
    WindowServer& windows;
    X11WindowControl& x11;

    AXValue factValue(const Target& target, const ElementFacts& facts, const QString& name) const
    {
        const AtspiFacts& f = facts.facts;
        if (name == u"AXRole")
            return AtspiMapping::role(f);
        if (name == u"AXSubrole") {
            const QString subrole = AtspiMapping::subrole(f);
            return subrole.isEmpty() ? AXValue() : AXValue(subrole);
        }
        if (name == u"AXTitle") {
            if (target.isApplication())
                return f.name && !f.name->isEmpty() ? AXValue(*f.name) : AXValue();
            return AtspiMapping::title(f);
        }
        if (name == u"AXDescription")
            return AtspiMapping::description(f);
        if (name == u"AXValue")
            return AtspiMapping::value(f);
        if (name == u"AXEnabled")
            return AtspiMapping::enabled(f.states);
        if (name == u"AXFocused")
            return f.states.has(State::focused);
        if (name == u"AXSelected")
            return f.states.has(State::selected);
        if (name == u"AXExpanded")
            return AtspiMapping::expanded(f.states);
        if (name == u"AXMain")
            return f.topLevel ? AXValue(f.states.has(State::active)) : AXValue();
        if (name == u"AXPosition" || name == u"AXSize") {
            // A closed pop-up's items report made-up places; they are nowhere on screen.
            if (!facts.extents || target.place.insideClosedPopup)
                return {};
            return name == u"AXPosition" ? AXValue(QPointF(facts.extents->topLeft()))
                                         : AXValue(QSizeF(facts.extents->size()));
        }
        if (name == u"AXPlaceholderValue")
            return AtspiMapping::placeholder(f);
        if (name == u"AXHelp")
            return facts.help && !facts.help->isEmpty() ? AXValue(*facts.help) : AXValue();
        if (name == u"AXChildren")
            return facts.children ? AXValue(*facts.children) : AXValue();
        if (name == u"AXWindows")
            return target.isApplication() && facts.children ? AXValue(*facts.children) : AXValue();
        return {};
    }

    // Attributes that take requests of their own.
    AXResult<AXValue> special(const Target& target, const QString& name)
    {
        if (name == u"AXParent")
            return parent(target);
        if (name == u"AXRoleDescription")
        {
            const auto description = reply::string(reader.call(target, accessibleInterfaceName, "GetLocalizedRoleName"));
            return description ? present(AXValue(*description)) : fail<AXValue>(AXError::noValue);
        }
        if (name == u"AXTitleUIElement")
            return labelledBy(target);
        if (name == u"AXSelectedText")
            return selectedText(target);
        if (name == u"AXSelectedTextRange")
            return selectedRange(target);
        if (name == u"AXNumberOfCharacters") {
            const auto text = reader.text(target);
            return text ? AXResult<AXValue>::success(AXValue(text->size())) : fail<AXValue>(AXError::attributeUnsupported);
        }
        if (name == u"AXVerticalScrollBar" || name == u"AXHorizontalScrollBar" || name == u"AXContents")
            return scrollPart(target, name);
        if (name == u"AXFocusedWindow")
            return focusedWindow(target);
        if (name == u"AXMenuBar")
            return menuBar(target);
        if (name == u"AXFocusedUIElement")
            return focusedElement(target);
        if (name == u"AXFrontmost")
            return frontmost(target);
        if (name == u"AXFullScreen")
            return fullScreen(target);
        return fail<AXValue>(AXError::attributeUnsupported);
    }

    AXResult<QList<AXValue>> attributes(const Target& target, const QStringList& names)
    {
        QStringList factNames;
        for (const QString& name : names)
            if (factAttributes().contains(name))
                factNames.append(name);
        std::optional<ElementFacts> facts;
        if (!factNames.isEmpty()) {
            auto read = reader.read(target, needsFor(factNames));
            if (!read.ok())
                return fail<QList<AXValue>>(read.error);
            facts = std::move(read.value);
        }
        QList<AXValue> values;
        values.reserve(names.size());
        std::optional<ScrollParts> scroll;
        for (const QString& name : names) {
            if (factAttributes().contains(name)) {
                AXValue value = factValue(target, *facts, name);
                values.append(value.isAbsent() ? AXValue::failed(AXError::noValue) : std::move(value));
                continue;
            }
            AXResult<AXValue> value = otherValue(target, name, scroll);
            values.append(value.ok() ? std::move(value.value) : AXValue::failed(value.error));
        }
        return AXResult<QList<AXValue>>::success(std::move(values));
    }

    std::vector<AXResult<QList<AXValue>>> attributesOfMany(const std::vector<Target>& targets, const QStringList& names)
    {
        QStringList factNames;
        for (const QString& name : names)
            if (factAttributes().contains(name))
                factNames.append(name);
        std::vector<AXResult<ElementFacts>> facts;
        if (!factNames.isEmpty())
            facts = reader.readMany(targets, needsFor(factNames));
        std::vector<AXResult<AXValue>> selected;
        if (names.contains(u"AXSelectedText"))
            selected = selectedTexts(targets);
        std::vector<AXResult<QList<AXValue>>> results;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!factNames.isEmpty() && !facts[i].ok()) {
                results.push_back(fail<QList<AXValue>>(facts[i].error));
                continue;
            }
            QList<AXValue> values;
            std::optional<ScrollParts> scroll;
            for (const QString& name : names) {
                if (factAttributes().contains(name)) {
                    AXValue value = factValue(targets[i], facts[i].value, name);
                    values.append(value.isAbsent() ? AXValue::failed(AXError::noValue) : std::move(value));
                    continue;
                }
                AXResult<AXValue> value = name == u"AXSelectedText" ? selected[i] : otherValue(targets[i], name, scroll);
                values.append(value.ok() ? std::move(value.value) : AXValue::failed(value.error));
            }
            results.push_back(AXResult<QList<AXValue>>::success(std::move(values)));
        }
        return results;
    }

    // The selected texts of several elements, their selection counts asked in one round: most
    // fields have nothing selected, and then their text need not be read at all.
    std::vector<AXResult<AXValue>> selectedTexts(const std::vector<Target>& targets)
    {
        const auto facts = reader.readMany(targets, Needs {});
        std::vector<AXResult<AXValue>> results(targets.size(), fail<AXValue>(AXError::noValue));
        std::vector<BusCall> calls;
        std::vector<std::size_t> asked;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // Never the contents of a password field.
            if (facts[i].ok() && facts[i].value.facts.role == Role::passwordText)
                continue;
            calls.push_back(BusCall {targets[i].bus, targets[i].path, textInterfaceName, "GetNSelections", nullptr});
            asked.push_back(i);
        }
        const std::vector<BusReply> counts = reader.bus().callAll(std::move(calls));
        for (std::size_t k = 0; k < asked.size(); ++k) {
            const std::size_t i = asked[k];
            if (!counts[k].ok())
                results[i] = fail<AXValue>(AXError::attributeUnsupported);
            else if (reply::integer(counts[k]).value_or(0) <= 0)
                results[i] = AXResult<AXValue>::success(AXValue(QString()));
            else
                results[i] = selectedPart(targets[i]); // something is selected: rare, read on its own
        }
        return results;
    }

    AXResult<AXValue> parent(const Target& target)
    {
        if (target.isApplication())
            return fail<AXValue>(AXError::noValue);
        const auto reference = reply::reference(reader.getProperty(target, accessibleInterfaceName, "Parent"));
        if (!reference || reference->second == AtspiNode::nullPath())
            return fail<AXValue>(AXError::noValue);
        return AXResult<AXValue>::success(AXValue(reader.looseElement(reference->first, reference->second, target.pid)));
    }

    AXResult<AXValue> labelledBy(const Target& target)
    {
        const BusReply r = reader.call(target, accessibleInterfaceName, "GetRelationSet");
        if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(a(ua(so)))")))
            return fail<AXValue>(r.ok() ? AXError::failure : r.error);
        GVariantIter* relations = nullptr;
        g_variant_get(r.value.get(), "(a(ua(so)))", &relations);
        guint32 type = 0;
        GVariantIter* targets = nullptr;
        std::optional<AXElement> label;
        while (!label && g_variant_iter_next(relations, "(ua(so))", &type, &targets)) {
            const gchar* bus = nullptr;
            const gchar* path = nullptr;
            if (type == std::uint32_t(Relation::labelledBy) && g_variant_iter_next(targets, "(&s&o)", &bus, &path))
                label = reader.looseElement(bus, path, target.pid);
            g_variant_iter_free(targets);
        }
        g_variant_iter_free(relations);
        if (!label)
            return fail<AXValue>(AXError::noValue);
        return AXResult<AXValue>::success(AXValue(*label));
    }

    // The text and its offset unit; only a text with characters beyond the basic plane needs
    // the character count to tell which unit the toolkit uses.
    std::optional<BusText> busText(const Target& target)
    {
        auto text = reader.text(target);
        if (!text)
            return std::nullopt;
        BusText busText {std::move(*text)};
        if (AtspiMapping::unitsDiffer(busText.text)) {
            const auto count = reply::propertyInt(reader.getProperty(target, textInterfaceName, "CharacterCount"));
            busText.utf16Units = count && AtspiMapping::countsUtf16Units(busText.text, *count);
        }
        return busText;
    }

    // The first selection as code points, nullopt when there is none.
    std::optional<std::pair<qint64, qint64>> selection(const Target& target)
    {
        const auto count = reply::integer(reader.call(target, textInterfaceName, "GetNSelections"));
        if (!count || *count <= 0)
            return std::nullopt;
        return firstSelection(target);
    }

    // The first selection, for an element that has one.
    std::optional<std::pair<qint64, qint64>> firstSelection(const Target& target)
    {
        const BusReply r = reader.call(target, textInterfaceName, "GetSelection", g_variant_new("(i)", 0));
        if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(ii)")))
            return std::nullopt;
        gint32 start = 0, end = 0;
        g_variant_get(r.value.get(), "(ii)", &start, &end);
        if (start == end)
            return std::nullopt;
        return std::pair {qint64(std::min(start, end)), qint64(std::max(start, end))};
    }

    AXResult<AXValue> selectedText(const Target& target) { return selectedTexts({target}).front(); }

    // The selected part of the text of an element that has a selection.
    AXResult<AXValue> selectedPart(const Target& target)
    {
        const auto text = busText(target);
        if (!text)
            return fail<AXValue>(AXError::attributeUnsupported);
        const auto selected = firstSelection(target);
        if (!selected)
            return AXResult<AXValue>::success(AXValue(QString()));
        const qint64 start = text->fromBus(selected->first);
        const qint64 end = text->fromBus(selected->second);
        return AXResult<AXValue>::success(AXValue(text->text.mid(start, end - start)));
    }

    AXResult<AXValue> selectedRange(const Target& target)
    {
        const auto text = busText(target);
        if (!text)
            return fail<AXValue>(AXError::attributeUnsupported);
        if (const auto selected = selection(target)) {
            const qint64 start = text->fromBus(selected->first);
            const qint64 end = text->fromBus(selected->second);
            return AXResult<AXValue>::success(AXValue(AXRange {start, end - start}));
        }
        const auto caret = reply::propertyInt(reader.getProperty(target, textInterfaceName, "CaretOffset"));
        if (!caret)
            return fail<AXValue>(AXError::noValue);
        return AXResult<AXValue>::success(AXValue(AXRange {text->fromBus(*caret), 0}));
    }

    // The parts of a scroll area: its scroll bars (directly or in the holders Qt puts them in)
    // and the content, beneath the viewport when there is one.
    // The scroll bars and the content of a scroll pane, found with one look at its children.
    struct ScrollParts {
        AXResult<AXValue> vertical = fail<AXValue>(AXError::noValue);
        AXResult<AXValue> horizontal = fail<AXValue>(AXError::noValue);
        AXResult<AXValue> contents = fail<AXValue>(AXError::noValue);

        const AXResult<AXValue>& of(const QString& name) const
        {
            return name == u"AXVerticalScrollBar" ? vertical : name == u"AXHorizontalScrollBar" ? horizontal : contents;
        }
        void failAll(AXError error) { vertical = horizontal = contents = fail<AXValue>(error); }
    };

    static bool isScrollPart(const QString& name)
    {
        return name == u"AXVerticalScrollBar" || name == u"AXHorizontalScrollBar" || name == u"AXContents";
    }

    ScrollParts scrollParts(const Target& target)
    {
        ScrollParts parts;
        Needs needs;
        needs.children = true;
        needs.role = true;
        auto area = reader.read(target, needs);
        if (!area.ok()) {
            parts.failAll(area.error);
            return parts;
        }
        if (AtspiMapping::role(area.value.facts) != u"AXScrollArea") {
            parts.failAll(AXError::attributeUnsupported);
            return parts;
        }
        const QList<AXElement> children = area.value.children.value_or(QList<AXElement>());
        std::vector<Target> childTargets;
        for (const AXElement& child : children)
            if (auto t = reader.target(child); t.ok())
                childTargets.push_back(t.value);
        Needs childNeeds;
        childNeeds.children = true;
        childNeeds.states = true;
        childNeeds.extents = true;
        const auto childFacts = reader.readMany(childTargets, childNeeds);
        // Holders of one scroll bar: look at their only child.
        std::vector<Target> bars;
        std::vector<std::size_t> contentCandidates;
        std::vector<Target> holderChildren;
        std::vector<std::size_t> holderIndex;
        for (std::size_t i = 0; i < childFacts.size(); ++i) {
            if (!childFacts[i].ok())
                continue;
            const ElementFacts& facts = childFacts[i].value;
            if (facts.facts.role == Role::scrollBar) {
                bars.push_back(childTargets[i]);
                continue;
            }
            const auto& grandchildren = facts.children;
            if ((facts.facts.role == Role::filler || facts.facts.role == Role::panel) && grandchildren
                && grandchildren->size() == 1) {
                if (auto t = reader.target(grandchildren->front()); t.ok()) {
                    holderChildren.push_back(t.value);
                    holderIndex.push_back(i);
                }
            } else {
                contentCandidates.push_back(i);
            }
        }
        const auto holderFacts = reader.readMany(holderChildren, childNeeds);
        QSet<std::size_t> holders;
        for (std::size_t h = 0; h < holderFacts.size(); ++h) {
            if (holderFacts[h].ok() && holderFacts[h].value.facts.role == Role::scrollBar) {
                bars.push_back(holderChildren[h]);
                holders.insert(holderIndex[h]);
            } else {
                contentCandidates.push_back(holderIndex[h]);
            }
        }
        std::sort(contentCandidates.begin(), contentCandidates.end());
        for (std::size_t i : contentCandidates) {
            if (holders.contains(i))
                continue;
            const ElementFacts& viewport = childFacts[i].value;
            // A viewport holding one content element: the content is what scrolls.
            if ((viewport.facts.role == Role::viewport || viewport.facts.role == Role::filler) && viewport.children
                && viewport.children->size() == 1)
                parts.contents = AXResult<AXValue>::success(AXValue(QList<AXElement> {viewport.children->front()}));
            else
                parts.contents = AXResult<AXValue>::success(AXValue(QList<AXElement> {children[qsizetype(i)]}));
            break;
        }
        const auto barFacts = reader.readMany(bars, childNeeds);
        for (std::size_t b = 0; b < barFacts.size(); ++b) {
            if (!barFacts[b].ok() || !barFacts[b].value.extents)
                continue;
            const ElementFacts& bar = barFacts[b].value;
            AXResult<AXValue>& part =
                AtspiMapping::isVerticalScrollBar(bar.facts.states, *bar.extents) ? parts.vertical : parts.horizontal;
            if (!part.ok())
                part = AXResult<AXValue>::success(AXValue(reader.looseElement(bars[b].bus, bars[b].path, target.pid)));
        }
        return parts;
    }

    AXResult<AXValue> scrollPart(const Target& target, const QString& name) { return scrollParts(target).of(name); }

    // An attribute that is not among an element's facts. The scroll parts asked in one request
    // are found with one look at the scroll pane.
    AXResult<AXValue> otherValue(const Target& target, const QString& name, std::optional<ScrollParts>& scroll)
    {
        if (!isScrollPart(name))
            return special(target, name);
        if (!scroll)
            scroll = scrollParts(target);
        return scroll->of(name);
    }

    std::vector<std::pair<Target, ElementFacts>> windowsOf(const Target& app, const Needs& needs)
    {
        Needs appNeeds;
        appNeeds.children = true;
        appNeeds.recentChildren = needs.recentChildren;
        auto read = reader.read(app, appNeeds);
        std::vector<std::pair<Target, ElementFacts>> found;
        if (!read.ok() || !read.value.children)
            return found;
        std::vector<Target> targets;
        for (const AXElement& window : *read.value.children)
            if (auto t = reader.target(window); t.ok())
                targets.push_back(t.value);
        auto facts = reader.readMany(targets, needs);
        for (std::size_t i = 0; i < facts.size(); ++i)
            if (facts[i].ok())
                found.emplace_back(targets[i], std::move(facts[i].value));
        return found;
    }

    AXElement elementOf(const Target& t) const { return AtspiNode::element(t.bus, t.path, t.pid, t.place); }

    AXResult<AXValue> focusedWindow(const Target& app)
    {
        if (!app.isApplication())
            return fail<AXValue>(AXError::attributeUnsupported);
        Needs needs;
        needs.states = true;
        for (const auto& [window, facts] : windowsOf(app, needs))
            if (facts.facts.states.has(State::active))
                return AXResult<AXValue>::success(AXValue(elementOf(window)));
        return fail<AXValue>(AXError::noValue);
    }

    // Breadth-first through the showing part of a tree, one round of calls per level.
    std::optional<Target> search(std::vector<Target> level, const Needs& needs,
                                 const std::function<bool(const ElementFacts&)>& wanted, int maxDepth)
    {
        int visited = 0;
        for (int depth = 0; depth <= maxDepth && !level.empty() && visited < searchLimit; ++depth) {
            const auto facts = reader.readMany(level, needs);
            std::vector<Target> next;
            for (std::size_t i = 0; i < facts.size(); ++i) {
                ++visited;
                if (!facts[i].ok())
                    continue;
                if (wanted(facts[i].value))
                    return level[i];
                if (needs.states && !facts[i].value.facts.states.has(State::showing))
                    continue;
                for (const AXElement& child : facts[i].value.children.value_or(QList<AXElement>()))
                    if (auto t = reader.target(child); t.ok())
                        next.push_back(t.value);
            }
            level = std::move(next);
        }
        return std::nullopt;
    }

    AXResult<AXValue> menuBar(const Target& app)
    {
        if (!app.isApplication())
            return fail<AXValue>(AXError::attributeUnsupported);
        Needs needs;
        needs.children = true;
        // Right after an outline walk of a window, its tree as the walk found it is searched
        // again without asking for it once more.
        needs.recentChildren = true;
        std::vector<Target> windowTargets;
        for (auto& [window, facts] : windowsOf(app, needs))
            windowTargets.push_back(window);
        // The menu bar sits inside a window on Linux, a few levels down at most.
        const auto found = search(windowTargets, needs,
                                  [](const ElementFacts& facts) { return facts.facts.role == Role::menuBar; }, 4);
        if (!found)
            return fail<AXValue>(AXError::noValue);
        return AXResult<AXValue>::success(AXValue(elementOf(*found)));
    }

    AXResult<AXValue> focusedElement(const Target& app)
    {
        if (!app.isApplication())
            return fail<AXValue>(AXError::attributeUnsupported);
        Needs needs;
        needs.states = true;
        needs.children = true;
        std::vector<Target> active;
        for (auto& [window, facts] : windowsOf(app, needs))
            if (facts.facts.states.has(State::active))
                active.push_back(window);
        if (active.empty())
            return fail<AXValue>(AXError::noValue);
        const auto found = search(active, needs, [](const ElementFacts& facts) {
            return facts.facts.states.has(State::focused) && !facts.facts.topLevel;
        }, 60);
        if (!found)
            return AXResult<AXValue>::success(AXValue(elementOf(active.front())));
        return AXResult<AXValue>::success(AXValue(elementOf(*found)));
    }

    AXResult<AXValue> frontmost(const Target& app)
    {
        if (!app.isApplication())
            return fail<AXValue>(AXError::attributeUnsupported);
        const auto active = x11.activeWindow();
        if (!active)
            return AXResult<AXValue>::success(AXValue(false));
        const auto info = windows.window(*active);
        return AXResult<AXValue>::success(AXValue(info && info->ownerPID == app.pid));
    }

    // The window-list window of an accessible window: same owner, same client area.
    std::optional<WindowInfo> windowInfo(const Target& window)
    {
        if (!window.place.topLevel && window.placeKnown)
            return std::nullopt;
        Needs needs;
        needs.extents = true;
        needs.name = true;
        const auto facts = reader.read(window, needs);
        if (!facts.ok() || !facts.value.extents)
            return std::nullopt;
        const QRectF frame(*facts.value.extents);
        std::optional<WindowInfo> sameFrame;
        for (const WindowInfo& info : windows.onScreenWindows()) {
            if (info.ownerPID != window.pid || info.layer != WindowLevel::normal || !near(info.bounds, frame))
                continue;
            if (facts.value.facts.name && info.name == *facts.value.facts.name)
                return info;
            if (!sameFrame)
                sameFrame = info;
        }
        return sameFrame;
    }

    AXResult<AXValue> fullScreen(const Target& window)
    {
        const auto info = windowInfo(window);
        if (!info)
            return fail<AXValue>(AXError::attributeUnsupported);
        const auto full = x11.isFullScreen(info->number);
        return full ? AXResult<AXValue>::success(AXValue(*full)) : fail<AXValue>(AXError::cannotComplete);
    }

    AXResult<AXElement> elementAt(QPointF point)
    {
        const QPoint at = point.toPoint();
        std::optional<WindowInfo> top;
        for (const WindowInfo& info : windows.onScreenWindows())
            if (info.bounds.contains(point)) {
                top = info;
                break;
            }
        if (!top || top->ownerPID <= 0)
            return fail<AXElement>(AXError::noValue);
        auto app = reader.target(AtspiNode::application(qint32(top->ownerPID)));
        if (!app.ok())
            return fail<AXElement>(AXError::noValue);

        Needs needs;
        needs.extents = true;
        needs.states = true;
        needs.children = true;
        const auto topLevels = windowsOf(app.value, needs);
        std::optional<Target> start;
        if (top->layer == WindowLevel::normal) {
            // The accessible window of that very window, else any that holds the point.
            for (const auto& [window, facts] : topLevels)
                if (facts.extents && near(QRectF(*facts.extents), top->bounds)) {
                    start = window;
                    break;
                }
            for (const auto& [window, facts] : topLevels)
                if (!start && facts.extents && facts.extents->contains(at))
                    start = window;
        }
        if (!start) {
            // A pop-up (a menu, a combo box's list) is a window of its own on screen but may sit
            // anywhere in the application's tree: find the showing one that holds the point.
            std::vector<Target> level;
            for (const auto& [window, facts] : topLevels)
                level.push_back(window);
            start = search(level, needs, [at](const ElementFacts& facts) {
                const Role role = facts.facts.role;
                const bool popup = role == Role::popupMenu || role == Role::menu || role == Role::window
                    || role == Role::toolTip || role == Role::list || role == Role::listBox;
                return popup && !facts.facts.topLevel && facts.facts.states.has(State::showing) && facts.extents
                    && facts.extents->contains(at);
            }, 60);
        }
        if (!start)
            return fail<AXElement>(AXError::noValue);
        // Down to the leaf: each step asks the element for its child at the point.
        Target current = *start;
        for (int step = 0; step < 64; ++step) {
            const auto reference = reply::reference(reader.call(
                current, componentInterfaceName, "GetAccessibleAtPoint", g_variant_new("(iiu)", at.x(), at.y(), screenCoordinates)));
            if (!reference || reference->second == AtspiNode::nullPath()
                || (reference->first == current.bus && reference->second == current.path))
                break;
            Target next;
            next.bus = reference->first;
            next.path = reference->second;
            next.pid = current.pid;
            current = next;
        }
        if (current.path == start->path)
            return AXResult<AXElement>::success(elementOf(current));
        return AXResult<AXElement>::success(reader.looseElement(current.bus, current.path, current.pid));
    }

    AXResult<QStringList> actionNames(const Target& target) { return actionNamesOfMany({target}).front(); }

    // The action names of several elements: those a read has just met from what it learnt, the
    // others asked for in one round.
    std::vector<AXResult<QStringList>> actionNamesOfMany(const std::vector<Target>& targets)
    {
        std::vector<std::optional<QStringList>> atspi(targets.size());
        std::vector<AXError> failures(targets.size(), AXError::success);
        std::vector<BusCall> calls;
        std::vector<std::size_t> asked;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (targets[i].isApplication())
                continue;
            atspi[i] = reader.recentActions(targets[i]);
            if (!atspi[i]) {
                calls.push_back(BusCall {targets[i].bus, targets[i].path, actionInterfaceName, "GetActions", nullptr});
                asked.push_back(i);
            }
        }
        const std::vector<BusReply> replies = reader.bus().callAll(std::move(calls));
        for (std::size_t k = 0; k < asked.size(); ++k) {
            const BusReply& r = replies[k];
            const std::size_t i = asked[k];
            if (!r.ok() && r.error != AXError::attributeUnsupported) {
                failures[i] = r.error;
                continue;
            }
            atspi[i] = QStringList();
            if (r.ok() && g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(a(sss))"))) {
                GVariantIter* iter = nullptr;
                g_variant_get(r.value.get(), "(a(sss))", &iter);
                const gchar* name = nullptr;
                while (g_variant_iter_next(iter, "(&s&s&s)", &name, nullptr, nullptr))
                    atspi[i]->append(QString::fromUtf8(name));
                g_variant_iter_free(iter);
            }
        }
        std::vector<AXResult<QStringList>> results;
        results.reserve(targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (failures[i] != AXError::success) {
                results.push_back(fail<QStringList>(failures[i]));
                continue;
            }
            QStringList names = atspi[i] ? AtspiMapping::actions(*atspi[i]) : QStringList();
            if (!targets[i].isApplication() && isWindow(targets[i]))
                names.append(QStringLiteral("AXRaise"));
            results.push_back(AXResult<QStringList>::success(names));
        }
        return results;
    }

    bool isWindow(const Target& target)
    {
        if (target.placeKnown)
            return target.place.topLevel;
        Needs needs;
        needs.role = true;
        const auto facts = reader.read(target, needs);
        return facts.ok() && facts.value.facts.topLevel;
    }

    AXError perform(const Target& target, const QString& action)
    {
        if (action == u"AXRaise") {
            if (!isWindow(target))
                return AXError::actionUnsupported;
            const auto info = windowInfo(target);
            if (!info)
                return AXError::cannotComplete;
            return x11.raise(info->number) ? AXError::success : AXError::cannotComplete;
        }
        const BusReply r = reader.call(target, actionInterfaceName, "GetActions");
        QStringList atspi;
        if (r.ok() && g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(a(sss))"))) {
            GVariantIter* iter = nullptr;
            g_variant_get(r.value.get(), "(a(sss))", &iter);
            const gchar* name = nullptr;
            while (g_variant_iter_next(iter, "(&s&s&s)", &name, nullptr, nullptr))
                atspi.append(QString::fromUtf8(name));
            g_variant_iter_free(iter);
        } else if (!r.ok() && r.error != AXError::attributeUnsupported) {
            return r.error;
        }
        const auto index = AtspiMapping::actionIndex(atspi, action);
        if (!index)
            return AXError::actionUnsupported;
        return actionError(reader.call(target, actionInterfaceName, "DoAction", g_variant_new("(i)", *index)));
    }

    AXError setValue(const Target& target, const AXValue& value)
    {
        const auto facts = reader.read(target, Needs {.states = true});
        if (!facts.ok())
            return facts.error;
        const ElementFacts& f = facts.value;
        if (const auto text = value.string()) {
            if (!(f.interfaces & editableTextInterface))
                return AXError::attributeUnsupported;
            return writeError(reader.call(target, editableTextInterfaceName, "SetTextContents",
                                          g_variant_new("(s)", text->toUtf8().constData())));
        }
        if (const auto number = value.number()) {
            if (!(f.interfaces & valueInterface))
                return AXError::attributeUnsupported;
            double wanted = *number;
            if (f.facts.role == Role::scrollBar) {
                const auto minimum = reply::propertyDouble(reader.getProperty(target, valueInterfaceName, "MinimumValue"));
                const auto maximum = reply::propertyDouble(reader.getProperty(target, valueInterfaceName, "MaximumValue"));
                if (!minimum || !maximum)
                    return AXError::cannotComplete;
                wanted = AtspiMapping::scrollValue({0, *minimum, *maximum}, *number);
            }
            return writeError(reader.setProperty(target, valueInterfaceName, "CurrentValue", g_variant_new_double(wanted)));
        }
        return AXError::illegalArgument;
    }

    AXError setSelectedText(const Target& target, const QString& replacement)
    {
        const auto text = busText(target);
        if (!text)
            return AXError::attributeUnsupported;
        qint64 start = 0;
        if (const auto selected = selection(target)) {
            const BusReply removed = reader.call(target, editableTextInterfaceName, "DeleteText",
                                                 g_variant_new("(ii)", gint32(selected->first), gint32(selected->second)));
            if (!removed.ok())
                return removed.error;
            start = selected->first;
        } else {
            const auto caret = reply::propertyInt(reader.getProperty(target, textInterfaceName, "CaretOffset"));
            start = caret.value_or(text->toBus(text->text.size()));
        }
        const QByteArray utf8 = replacement.toUtf8();
        const gint32 points = gint32(text->busLength(replacement));
        const BusReply inserted = reader.call(target, editableTextInterfaceName, "InsertText",
                                              g_variant_new("(isi)", gint32(start), utf8.constData(), points));
        const AXError error = writeError(inserted);
        if (error == AXError::success)
            reader.call(target, textInterfaceName, "SetCaretOffset", g_variant_new("(i)", gint32(start + points)));
        return error;
    }

    AXError setSelectedRange(const Target& target, const AXRange& range)
    {
        const auto text = busText(target);
        if (!text)
            return AXError::attributeUnsupported;
        if (range.location < 0 || range.length < 0 || range.location + range.length > text->text.size())
            return AXError::illegalArgument;
        const gint32 start = gint32(text->toBus(range.location));
        const gint32 end = gint32(text->toBus(range.location + range.length));
        if (start == end)
            return writeError(reader.call(target, textInterfaceName, "SetCaretOffset", g_variant_new("(i)", start)));
        const auto count = reply::integer(reader.call(target, textInterfaceName, "GetNSelections"));
        if (count && *count > 0)
            return writeError(reader.call(target, textInterfaceName, "SetSelection", g_variant_new("(iii)", 0, start, end)));
        return writeError(reader.call(target, textInterfaceName, "AddSelection", g_variant_new("(ii)", start, end)));
    }

    AXError setSelected(const Target& target, bool selected)
    {
        const auto parentValue = parent(target);
        if (!parentValue.ok())
            return parentValue.error;
        auto parentTarget = reader.target(*parentValue.value.element());
        if (!parentTarget.ok())
            return parentTarget.error;
        const auto index = reply::integer(reader.call(target, accessibleInterfaceName, "GetIndexInParent"));
        if (!index || *index < 0)
            return AXError::cannotComplete;
        const auto parentFacts = reader.read(parentTarget.value, Needs {});
        if (parentFacts.ok() && (parentFacts.value.interfaces & selectionInterface))
            return writeError(reader.call(parentTarget.value, "org.a11y.atspi.Selection",
                                          selected ? "SelectChild" : "DeselectChild", g_variant_new("(i)", gint32(*index))));
        if (parentFacts.ok() && (parentFacts.value.interfaces & tableInterface)) {
            // Qt's lists and tables select through their Table interface, by row.
            const auto row = reply::integer(reader.call(parentTarget.value, "org.a11y.atspi.Table", "GetRowAtIndex",
                                                        g_variant_new("(i)", gint32(*index))));
            if (!row || *row < 0)
                return AXError::cannotComplete;
            return writeError(reader.call(parentTarget.value, "org.a11y.atspi.Table",
                                          selected ? "AddRowSelection" : "RemoveRowSelection",
                                          g_variant_new("(i)", gint32(*row))));
        }
        return AXError::attributeUnsupported;
    }

    AXError setFrame(const Target& window, const AXValue& value, bool position)
    {
        const auto info = windowInfo(window);
        if (!info)
            return AXError::attributeUnsupported;
        QRect area = info->bounds.toRect();
        if (position) {
            const auto point = value.point();
            if (!point)
                return AXError::illegalArgument;
            area.moveTopLeft(point->toPoint());
        } else {
            const auto size = value.size();
            if (!size)
                return AXError::illegalArgument;
            area.setSize(size->toSize());
        }
        return x11.moveResize(info->number, area, position, !position) ? AXError::success : AXError::cannotComplete;
    }

    AXError setAttribute(const Target& target, const QString& name, const AXValue& value)
    {
        if (name == u"AXValue")
            return setValue(target, value);
        if (name == u"AXSelectedText") {
            const auto text = value.string();
            return text ? setSelectedText(target, *text) : AXError::illegalArgument;
        }
        if (name == u"AXSelectedTextRange") {
            const auto range = value.range();
            return range ? setSelectedRange(target, *range) : AXError::illegalArgument;
        }
        if (name == u"AXFocused") {
            const auto on = value.boolean();
            if (!on)
                return AXError::illegalArgument;
            if (!*on)
                return AXError::success;
            return writeError(reader.call(target, componentInterfaceName, "GrabFocus"));
        }
        if (name == u"AXSelected") {
            const auto on = value.boolean();
            return on ? setSelected(target, *on) : AXError::illegalArgument;
        }
        if (name == u"AXPosition" || name == u"AXSize") {
            if (!isWindow(target))
                return AXError::attributeUnsupported;
            return setFrame(target, value, name == u"AXPosition");
        }
        if (name == u"AXMain" || name == u"AXFrontmost") {
            const auto on = value.boolean();
            if (!on)
                return AXError::illegalArgument;
            if (!*on)
                return AXError::success;
            std::optional<WindowInfo> info;
            if (name == u"AXMain") {
                if (!isWindow(target))
                    return AXError::attributeUnsupported;
                info = windowInfo(target);
            } else {
                if (!target.isApplication())
                    return AXError::attributeUnsupported;
                // The application's front window comes forward.
                for (const WindowInfo& candidate : windows.onScreenWindows())
                    if (candidate.ownerPID == target.pid && candidate.layer == WindowLevel::normal) {
                        info = candidate;
                        break;
                    }
            }
            if (!info)
                return AXError::cannotComplete;
            return x11.activate(info->number) ? AXError::success : AXError::cannotComplete;
        }
        return AXError::attributeUnsupported;
    }

    AXResult<bool> settable(const Target& target, const QString& name)
    {
        const auto read = reader.read(target, Needs {.states = true});
        if (!read.ok())
            return fail<bool>(read.error);
        const ElementFacts& f = read.value;
        const bool editable = f.facts.states.has(State::editable) && !f.facts.states.has(State::readOnly);
        bool answer = false;
        if (name == u"AXValue")
            answer = ((f.interfaces & editableTextInterface) && editable) || (f.interfaces & valueInterface);
        else if (name == u"AXSelectedText")
            answer = (f.interfaces & editableTextInterface) && editable;
        else if (name == u"AXSelectedTextRange")
            answer = f.interfaces & textInterface;
        else if (name == u"AXFocused")
            answer = f.facts.states.has(State::focusable);
        else if (name == u"AXSelected")
            answer = f.facts.states.has(State::selectable);
        else if (name == u"AXPosition" || name == u"AXMain")
            answer = isWindow(target) && windowInfo(target);
        else if (name == u"AXSize")
            answer = isWindow(target) && f.facts.states.has(State::resizable) && windowInfo(target);
        else if (name == u"AXFrontmost")
            answer = target.isApplication();
        else
            return fail<bool>(AXError::attributeUnsupported);
        return AXResult<bool>::success(answer);
    }

    AXResult<AXValue> boundsForRange(const Target& target, const AXValue& parameter)
    {
        const auto range = parameter.range();
        if (!range)
            return fail<AXValue>(AXError::illegalArgument);
        const auto text = busText(target);
        if (!text)
            return fail<AXValue>(AXError::parameterizedAttributeUnsupported);
        if (range->location < 0 || range->length < 0 || range->location + range->length > text->text.size())
            return fail<AXValue>(AXError::illegalArgument);
        const gint32 start = gint32(text->toBus(range->location));
        const gint32 end = gint32(text->toBus(range->location + range->length));
        QRect bounds;
        if (end - start <= characterBoundsLimit) {
            // The union of the characters' own boxes: Qt's range extents take in the character
            // after the range as well.
            std::vector<BusCall> calls;
            for (gint32 offset = start; offset < end; ++offset)
                calls.push_back(BusCall {target.bus, target.path, textInterfaceName, "GetCharacterExtents",
                                         g_variant_new("(iu)", offset, screenCoordinates)});
            for (const BusReply& character : reader.bus().callAll(std::move(calls)))
                if (const auto box = reply::rect(character); box && !box->isEmpty())
                    bounds = bounds.united(*box);
        } else {
            bounds = reply::rect(reader.call(target, textInterfaceName, "GetRangeExtents",
                                             g_variant_new("(iiu)", start, end, screenCoordinates)))
                         .value_or(QRect());
        }
        if (bounds.isEmpty())
            return fail<AXValue>(AXError::cannotComplete);
        return AXResult<AXValue>::success(AXValue(QRectF(bounds)));
    }
};

AtspiAccessibility::AtspiAccessibility(WindowServer& windows, std::chrono::milliseconds timeout)
    : m_windows(windows), m_bus(std::make_unique<AtspiBus>(timeout)), m_x11(std::make_unique<X11WindowControl>())
{
    m_bus->run([this] {
        m_reader = std::make_unique<AtspiReader>(*m_bus);
        m_work = std::make_unique<Work>(Work {*m_reader, m_windows, *m_x11});
    });
    m_trustRefreshPending = true;
    m_bus->post([this] { refreshTrust(); });
}

AtspiAccessibility::~AtspiAccessibility()
{
    m_bus->run([this] {
        m_work.reset();
        m_reader.reset();
    });
    m_bus.reset();
}

long AtspiAccessibility::callsSent() const
{
    return m_bus->callsSent();
}

long AtspiAccessibility::roundsSent() const
{
    return m_bus->roundsSent();
}

void AtspiAccessibility::keepSentCalls()
{
    m_bus->run([this] { m_bus->keepSentCalls(); });
}

std::vector<atspi::AtspiBus::SentCall> AtspiAccessibility::takeSentCalls()
{
    std::vector<atspi::AtspiBus::SentCall> calls;
    m_bus->run([&] { calls = m_bus->takeSentCalls(); });
    return calls;
}

AXElement AtspiAccessibility::application(qint32 pid)
{
    return AtspiNode::application(pid);
}

AXResult<AXValue> AtspiAccessibility::copyAttributeValue(const AXElement& element, const QString& attribute)
{
    AXResult<AXValue> result = fail<AXValue>(AXError::failure);
    m_bus->run([&] {
        const auto target = m_reader->target(element);
        if (!target.ok()) {
            result = fail<AXValue>(target.error);
            return;
        }
        if (!factAttributes().contains(attribute)) {
            result = m_work->special(target.value, attribute);
            return;
        }
        const auto values = m_work->attributes(target.value, {attribute});
        if (!values.ok()) {
            result = fail<AXValue>(values.error);
            return;
        }
        const AXValue& value = values.value.front();
        result = value.isError() ? fail<AXValue>(*value.error()) : AXResult<AXValue>::success(value);
    });
    return result;
}

AXResult<QList<AXValue>> AtspiAccessibility::copyMultipleAttributeValues(const AXElement& element,
                                                                         const QStringList& attributes)
{
    AXResult<QList<AXValue>> result = fail<QList<AXValue>>(AXError::failure);
    m_bus->run([&] {
        const auto target = m_reader->target(element);
        result = target.ok() ? m_work->attributes(target.value, attributes) : fail<QList<AXValue>>(target.error);
    });
    return result;
}

QList<AXResult<QList<AXValue>>> AtspiAccessibility::copyAttributeValuesOfElements(const QList<AXElement>& elements,
                                                                                   const QStringList& attributes)
{
    // All of them in the same rounds of calls, so that their calls are in flight together.
    QList<AXResult<QList<AXValue>>> results;
    m_bus->run([&] {
        results = ofTargets(*m_reader, elements, [&](const auto& targets) { return m_work->attributesOfMany(targets, attributes); });
    });
    return results;
}

AXResult<QStringList> AtspiAccessibility::copyAttributeNames(const AXElement& element)
{
    AXResult<QStringList> result = fail<QStringList>(AXError::failure);
    m_bus->run([&] {
        const auto target = m_reader->target(element);
        if (!target.ok()) {
            result = fail<QStringList>(target.error);
            return;
        }
        QStringList names;
        if (target.value.isApplication()) {
            names = {QStringLiteral("AXRole"), QStringLiteral("AXTitle"), QStringLiteral("AXChildren"),
                     QStringLiteral("AXWindows"), QStringLiteral("AXFocusedWindow"), QStringLiteral("AXFocusedUIElement"),
                     QStringLiteral("AXMenuBar"), QStringLiteral("AXFrontmost")};
        } else {
            for (const char* name : {"AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXValue", "AXEnabled", "AXFocused",
                                     "AXSelected", "AXExpanded", "AXPosition", "AXSize", "AXPlaceholderValue", "AXHelp",
                                     "AXChildren", "AXParent", "AXRoleDescription", "AXTitleUIElement"})
                names.append(QString::fromLatin1(name));
            const auto facts = m_reader->read(target.value, Needs {.role = true});
            if (!facts.ok()) {
                result = fail<QStringList>(facts.error);
                return;
            }
            if (facts.value.interfaces & textInterface)
                names << QStringLiteral("AXSelectedText") << QStringLiteral("AXSelectedTextRange")
                      << QStringLiteral("AXNumberOfCharacters");
            if (AtspiMapping::role(facts.value.facts) == u"AXScrollArea")
                names << QStringLiteral("AXVerticalScrollBar") << QStringLiteral("AXHorizontalScrollBar")
                      << QStringLiteral("AXContents");
            if (facts.value.facts.topLevel)
                names << QStringLiteral("AXMain") << QStringLiteral("AXFullScreen");
        }
        result = AXResult<QStringList>::success(names);
    });
    return result;
}

AXResult<bool> AtspiAccessibility::isAttributeSettable(const AXElement& element, const QString& attribute)
{
    AXResult<bool> result = fail<bool>(AXError::failure);
    m_bus->run([&] {
        const auto target = m_reader->target(element);
        result = target.ok() ? m_work->settable(target.value, attribute) : fail<bool>(target.error);
    });
    return result;
}

AXError AtspiAccessibility::setAttributeValue(const AXElement& element, const QString& attribute, const AXValue& value)
{
    AXError result = AXError::failure;
    m_bus->run([&] {
        const auto target = m_reader->target(element);
        result = target.ok() ? m_work->setAttribute(target.value, attribute, value) : target.error;
    });
    return result;
}

AXResult<QStringList> AtspiAccessibility::copyActionNames(const AXElement& element)
{
    AXResult<QStringList> result = fail<QStringList>(AXError::failure);
    m_bus->run([&] {
        const auto target = m_reader->target(element);
        result = target.ok() ? m_work->actionNames(target.value) : fail<QStringList>(target.error);
    });
    return result;
}

QList<AXResult<QStringList>> AtspiAccessibility::copyActionNamesOfElements(const QList<AXElement>& elements)
{
    QList<AXResult<QStringList>> results;
    m_bus->run([&] {
        results = ofTargets(*m_reader, elements, [&](const auto& targets) { return m_work->actionNamesOfMany(targets); });
    });
    return results;
}

AXError AtspiAccessibility::performAction(const AXElement& element, const QString& action)
{
    AXError result = AXError::failure;
    m_bus->run([&] {
        const auto target = m_reader->target(element);
        result = target.ok() ? m_work->perform(target.value, action) : target.error;
    });
    return result;
}

AXResult<AXValue> AtspiAccessibility::copyParameterizedAttributeValue(const AXElement& element, const QString& attribute,
                                                                      const AXValue& parameter)
{
    if (attribute != u"AXBoundsForRange")
        return fail<AXValue>(AXError::parameterizedAttributeUnsupported);
    AXResult<AXValue> result = fail<AXValue>(AXError::failure);
    m_bus->run([&] {
        const auto target = m_reader->target(element);
        result = target.ok() ? m_work->boundsForRange(target.value, parameter) : fail<AXValue>(target.error);
    });
    return result;
}

AXResult<AXElement> AtspiAccessibility::elementAtPosition(QPointF point)
{
    AXResult<AXElement> result = fail<AXElement>(AXError::failure);
    m_bus->run([&] { result = m_work->elementAt(point); });
    return result;
}

AXResult<qint32> AtspiAccessibility::pid(const AXElement& element)
{
    if (const auto* node = element.nodeAs<AtspiNode>(); node && node->pid() > 0)
        return AXResult<qint32>::success(node->pid());
    AXResult<qint32> result = fail<qint32>(AXError::failure);
    m_bus->run([&] {
        const auto target = m_reader->target(element);
        if (!target.ok())
            result = fail<qint32>(target.error);
        else if (target.value.pid > 0)
            result = AXResult<qint32>::success(target.value.pid);
        else
            result = fail<qint32>(AXError::invalidElement);
    });
    return result;
}

AXError AtspiAccessibility::setMessagingTimeout(const AXElement& element, std::chrono::milliseconds timeout)
{
    if (element.isNull())
        return AXError::illegalArgument;
    if (timeout.count() <= 0)
        return AXError::illegalArgument;
    // One time-out for every application, as the bus has only one.
    m_bus->setTimeout(timeout);
    return AXError::success;
}

void AtspiAccessibility::refreshTrust()
{
    bool trusted = false;
    if (m_bus->connection()) {
        BusReply r = m_bus->callSession("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                                        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"));
        if (r.ok() && g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(v)"))) {
            GVariant* value = nullptr;
            g_variant_get(r.value.get(), "(v)", &value);
            trusted = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            g_variant_unref(value);
        }
    }
    m_trusted = trusted;
    m_trustRefreshPending = false;
}

bool AtspiAccessibility::isProcessTrusted()
{
    // Answers from the last check and has the next one made on the accessibility thread.
    if (!m_trustRefreshPending.exchange(true))
        m_bus->post([this] { refreshTrust(); });
    return m_trusted;
}

bool AtspiAccessibility::requestTrust()
{
    const bool wasTrusted = m_trusted;
    m_bus->post([this] {
        for (const char* property : {"IsEnabled", "ScreenReaderEnabled"})
            m_bus->callSession("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                               g_variant_new("(ssv)", "org.a11y.Status", property, g_variant_new_boolean(TRUE)));
        refreshTrust();
    });
    return wasTrusted;
}

} // namespace kavo
