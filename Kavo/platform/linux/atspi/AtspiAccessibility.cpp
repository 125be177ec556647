#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"

#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/WindowServer.h"
#include "Kavo/platform/linux/atspi/AtspiBus.h"
#include "Kavo/platform/linux/atspi/AtspiInterfaces.h"
#include "Kavo/platform/linux/atspi/AtspiMapping.h"
#include "Kavo/platform/linux/atspi/AtspiNode.h"
#include "Kavo/platform/linux/atspi/AtspiReader.h"
#include "Kavo/platform/linux/atspi/AtspiReply.h"
#include "Kavo/platform/linux/atspi/AtspiScrollArea.h"
#include "Kavo/platform/linux/atspi/AtspiText.h"
#include "Kavo/platform/linux/atspi/AtspiWindows.h"
#include "Kavo/platform/linux/x11/X11WindowControl.h"

#include <QSet>

#include <algorithm>
#include <future>

#include <type_traits>

namespace kavo {

using namespace atspi;

namespace {

using Target = AtspiReader::Target;

// The attributes that come out of one read of an element's facts.
const QSet<QString>& factAttributes()
{
    namespace attribute = ax::attribute;
    static const QSet<QString> names = {
        attribute::role,     attribute::subrole, attribute::title,   attribute::description,
        attribute::value,    attribute::enabled, attribute::focused, attribute::selected,
        attribute::expanded, attribute::position, attribute::size,   attribute::placeholderValue,
        attribute::help,     attribute::children, attribute::windows, attribute::main,
        attribute::minValue, attribute::maxValue,
    };
    return names;
}

Needs needsFor(const QStringList& names, AXReadHint hint)
{
    Needs needs;
    needs.recentChildren = hint.treeJustRead;
    for (const QString& name : names) {
        if (name == ax::attribute::role || name == ax::attribute::subrole) {
            needs.role = true;
            // The caller asks for the actions next: fetch them with the role.
            needs.actions = hint.actionsFollow;
            needs.selections = hint.selectionsFollow;
        } else if (name == ax::attribute::title) {
            needs.name = true;
        } else if (name == ax::attribute::description) {
            needs.description = true;
        } else if (name == ax::attribute::value || name == ax::attribute::minValue || name == ax::attribute::maxValue) {
            needs.value = true;
        } else if (name == ax::attribute::enabled || name == ax::attribute::focused || name == ax::attribute::selected
                   || name == ax::attribute::expanded || name == ax::attribute::main) {
            needs.states = true;
        } else if (name == ax::attribute::position || name == ax::attribute::size) {
            needs.extents = true;
        } else if (name == ax::attribute::placeholderValue) {
            needs.attributes = true;
        } else if (name == ax::attribute::help) {
            needs.help = true;
        } else if (name == ax::attribute::children || name == ax::attribute::windows) {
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

bool isRangeName(const QString& name)
{
    return name == ax::attribute::value || name == ax::attribute::minValue || name == ax::attribute::maxValue;
}

// A scroll bar's "AXValue" (its position from 0 to 1) and bounds from its range.
AXValue rangeValue(const ValueRange& range, const QString& name)
{
    if (name == ax::attribute::minValue)
        return range.minimum;
    if (name == ax::attribute::maxValue)
        return range.maximum;
    return AtspiMapping::scrollPosition(range);
}

} // namespace

// The requests themselves, on the accessibility thread.
struct AtspiAccessibility::Work {
    AtspiReader& reader;
    AtspiText text;
    AtspiWindows windows;
    AtspiScrollArea scrollArea;

    // Where a window is on the screen: the window list's client area, whatever frame its toolkit
    // reports, and what its elements' extents need added.
    struct WindowPlace {
        QRectF clientArea;
        QPoint offset;
    };

    // `listing`: the window list, when it was asked for ahead.
    std::optional<WindowPlace> windowPlace(const Target& target, const ElementFacts& facts,
                                           std::optional<QList<WindowInfo>>& listing)
    {
        if (!facts.facts.topLevel || !facts.extents || target.isApplication())
            return std::nullopt;
        const auto listed = listing ? AtspiWindows::listed(*listing, target.pid, *facts.extents, facts.facts.name)
                                    : windows.listed(target.pid, *facts.extents, facts.facts.name);
        if (!listed)
            return std::nullopt;
        return WindowPlace {listed->bounds, AtspiWindows::offset(*facts.extents, *listed)};
    }

    // The elements again, placed by the window's offset.
    static QList<AXElement> offsetBy(const QList<AXElement>& elements, QPoint offset)
    {
        QList<AXElement> placed;
        placed.reserve(elements.size());
        for (const AXElement& element : elements) {
            const auto* node = element.nodeAs<AtspiNode>();
            if (!node) {
                placed.append(element);
                continue;
            }
            NodePlace place = node->place();
            place.offset = offset;
            placed.append(AtspiNode::element(node->bus(), node->path(), node->pid(), place));
        }
        return placed;
    }

    AXValue factValue(const Target& target, const ElementFacts& facts, const QString& name,
                      const std::optional<WindowPlace>& window) const
    {
        const AtspiFacts& f = facts.facts;
        if (name == ax::attribute::role)
            return AtspiMapping::role(f);
        if (name == ax::attribute::subrole) {
            const QString subrole = AtspiMapping::subrole(f);
            return subrole.isEmpty() ? AXValue() : AXValue(subrole);
        }
        if (name == ax::attribute::title) {
            if (target.isApplication())
                return f.name && !f.name->isEmpty() ? AXValue(*f.name) : AXValue();
            return AtspiMapping::title(f);
        }
        if (name == ax::attribute::description)
            return AtspiMapping::description(f);
        if (name == ax::attribute::value)
            return AtspiMapping::value(f);
        if (name == ax::attribute::minValue || name == ax::attribute::maxValue) {
            if (!f.value)
                return {};
            return name == ax::attribute::minValue ? f.value->minimum : f.value->maximum;
        }
        if (name == ax::attribute::enabled)
            return AtspiMapping::enabled(f.states);
        if (name == ax::attribute::focused)
            return f.states.has(State::focused);
        if (name == ax::attribute::selected)
            return f.states.has(State::selected);
        if (name == ax::attribute::expanded)
            return AtspiMapping::expanded(f.states);
        if (name == ax::attribute::main)
            return f.topLevel ? AXValue(f.states.has(State::active)) : AXValue();
        if (name == ax::attribute::position || name == ax::attribute::size) {
            // A closed pop-up's items report made-up places; they are nowhere on screen.
            if (!facts.extents || target.place.insideClosedPopup)
                return {};
            const QRectF frame = window ? window->clientArea : QRectF(facts.extents->translated(target.place.offset));
            return name == ax::attribute::position ? AXValue(frame.topLeft()) : AXValue(frame.size());
        }
        if (name == ax::attribute::placeholderValue)
            return AtspiMapping::placeholder(f);
        if (name == ax::attribute::help)
            return facts.help && !facts.help->isEmpty() ? AXValue(*facts.help) : AXValue();
        if (name == ax::attribute::children && facts.children && window && !window->offset.isNull())
            return AXValue(offsetBy(*facts.children, window->offset));
        if (name == ax::attribute::children)
            return facts.children ? AXValue(*facts.children) : AXValue();
        if (name == ax::attribute::windows)
            return target.isApplication() && facts.children ? AXValue(*facts.children) : AXValue();
        return {};
    }

    // A web drop-down's current choice: the selected option of its list. A browser names the
    // box after its label and gives it no text of its own.
    AXValue chosenOption(const Target& target)
    {
        const auto lists = reply::references(reader.call(target, interface::accessible, "GetChildren"));
        if (!lists || lists->isEmpty())
            return {};
        const Target list = Target::at(lists->front().first, lists->front().second);
        const auto options = reply::references(reader.call(list, interface::accessible, "GetChildren"));
        if (!options)
            return {};
        std::vector<BusCall> calls;
        for (const auto& [bus, path] : *options)
            calls.push_back(BusCall {bus, path, interface::accessible, "GetState", nullptr});
        const std::vector<BusReply> states = reader.bus().callAll(std::move(calls));
        for (qsizetype k = 0; k < options->size(); ++k) {
            if (!reply::states(states[size_t(k)]).value_or(States()).has(State::selected))
                continue;
            const Target option = Target::at((*options)[k].first, (*options)[k].second);
            const auto name = reply::propertyString(reader.getProperty(option, interface::accessible, "Name"));
            return name && !name->isEmpty() ? AXValue(*name) : AXValue();
        }
        return {};
    }

    // What a combo box shows a few levels beneath it (AtspiMapping::showsChoiceInside), read level
    // by level: GTK 4 puts a drop-down's choice six levels down, an editable one's field two.
    AXValue choiceShown(const Target& target)
    {
        constexpr int depthLimit = 8;
        constexpr std::size_t elementLimit = 40;
        Needs needs;
        needs.states = true;
        needs.extents = true;
        needs.children = true;
        needs.value = true;
        QList<std::pair<AtspiFacts, QRect>> beneath;
        std::vector<Target> level = {target};
        for (int depth = 0; depth <= depthLimit && !level.empty() && beneath.size() < qsizetype(elementLimit); ++depth) {
            const auto facts = reader.readMany(level, depth == 0 ? Needs {.children = true} : needs);
            std::vector<Target> next;
            for (const auto& read : facts) {
                if (!read.ok())
                    continue;
                if (depth > 0)
                    beneath.append({read.value.facts, read.value.extents.value_or(QRect())});
                for (const AXElement& child : read.value.children.value_or(QList<AXElement>()))
                    if (auto t = reader.target(child); t.ok() && next.size() < elementLimit)
                        next.push_back(std::move(t.value));
            }
            level = std::move(next);
        }
        return AtspiMapping::choiceShown(beneath);
    }

    // The title of a tab that may be the label it holds (AtspiMapping::tabTitle).
    AXValue tabTitle(const Target& target, const ElementFacts& facts)
    {
        const auto child = reader.target(facts.children->front());
        if (!child.ok())
            return AtspiMapping::title(facts.facts);
        const auto read = reader.readMany({target, child.value}, Needs {.name = true, .extents = true, .value = true});
        if (!read[0].ok() || !read[1].ok() || !read[0].value.extents || !read[1].value.extents)
            return AtspiMapping::title(facts.facts);
        return AtspiMapping::tabTitle(facts.facts, *read[0].value.extents, read[1].value.facts, *read[1].value.extents);
    }

    // Attributes that take requests of their own.
    AXResult<AXValue> special(const Target& target, const QString& name, AXReadHint hint)
    {
        if (name == ax::attribute::parent)
            return parent(target);
        if (name == ax::attribute::roleDescription)
        {
            const auto description = reply::string(reader.call(target, interface::accessible, "GetLocalizedRoleName"));
            return description ? present(AXValue(*description)) : fail<AXValue>(AXError::noValue);
        }
        if (name == ax::attribute::titleUIElement)
            return labelledBy(target);
        if (name == ax::attribute::selectedText)
            return text.selectedText(target);
        if (name == ax::attribute::selectedTextRange)
            return text.selectedRange(target);
        if (name == ax::attribute::numberOfCharacters)
            return text.characterCount(target);
        if (AtspiScrollArea::isPart(name))
            return scrollArea.parts(target).of(name);
        if (name == ax::attribute::focusedWindow)
            return windows.focusedWindow(target);
        if (name == ax::attribute::menuBar)
            return windows.menuBar(target, hint.treeJustRead);
        if (name == ax::attribute::focusedUIElement)
            return windows.focusedElement(target);
        if (name == ax::attribute::frontmost)
            return windows.frontmost(target);
        if (name == ax::attribute::fullScreen)
            return windows.fullScreen(target);
        return fail<AXValue>(AXError::attributeUnsupported);
    }

    AXResult<QList<AXValue>> attributes(const Target& target, const QStringList& names, AXReadHint hint)
    {
        return attributesOfMany({target}, names, hint).front();
    }

    std::vector<AXResult<QList<AXValue>>> attributesOfMany(const std::vector<Target>& targets, const QStringList& names,
                                                           AXReadHint hint)
    {
        QStringList factNames;
        for (const QString& name : names)
            if (factAttributes().contains(name))
                factNames.append(name);
        const bool placed = names.contains(ax::attribute::position) || names.contains(ax::attribute::size)
            || names.contains(ax::attribute::children);
        // Windows are placed by the window list: it is read while the bus answers.
        std::future<QList<WindowInfo>> listing;
        if (placed && !factNames.isEmpty()
            && std::any_of(targets.begin(), targets.end(),
                           [](const Target& t) { return t.place.topLevel && !t.isApplication(); }))
            listing = windows.listAhead();
        std::vector<AXResult<ElementFacts>> facts;
        if (!factNames.isEmpty())
            facts = reader.readMany(targets, needsFor(factNames, hint));
        std::optional<QList<WindowInfo>> listed;
        if (listing.valid())
            listed = listing.get();
        std::vector<AXResult<AXValue>> selected;
        if (names.contains(ax::attribute::selectedText))
            selected = text.selectedTexts(targets);
        std::vector<AXResult<QList<AXValue>>> results;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!factNames.isEmpty() && !facts[i].ok()) {
                results.push_back(fail<QList<AXValue>>(facts[i].error));
                continue;
            }
            QList<AXValue> values;
            std::optional<AtspiScrollArea::Parts> scroll;
            std::optional<std::optional<AtspiScrollArea::ChildRange>> childRange; // read once for the value and its bounds
            const std::optional<WindowPlace> window =
                placed && !factNames.isEmpty() ? windowPlace(targets[i], facts[i].value, listed) : std::nullopt;
            for (const QString& name : names) {
                if (factAttributes().contains(name)) {
                    AXValue value = name == ax::attribute::title && facts[i].value.children
                            && AtspiMapping::mayBeTitledByChild(facts[i].value.facts, facts[i].value.children->size())
                        ? tabTitle(targets[i], facts[i].value)
                        : factValue(targets[i], facts[i].value, name, window);
                    if (value.isAbsent() && name == ax::attribute::value
                        && AtspiMapping::showsChosenOption(facts[i].value.facts))
                        value = chosenOption(targets[i]);
                    if (value.isAbsent() && name == ax::attribute::value
                        && AtspiMapping::showsChoiceInside(facts[i].value.facts))
                        value = choiceShown(targets[i]);
                    if (value.isAbsent() && isRangeName(name)
                        && AtspiMapping::keepsRangeInChild(facts[i].value.facts.role,
                                                           facts[i].value.interfaces & valueInterface)) {
                        if (!childRange)
                            childRange = scrollArea.rangeInChild(targets[i]);
                        value = *childRange ? rangeValue((*childRange)->range, name) : AXValue();
                    }
                    values.append(value.isAbsent() ? AXValue::failed(AXError::noValue) : std::move(value));
                    continue;
                }
                AXResult<AXValue> value =
                    name == ax::attribute::selectedText ? selected[i] : otherValue(targets[i], name, hint, scroll);
                values.append(value.ok() ? std::move(value.value) : AXValue::failed(value.error));
            }
            results.push_back(AXResult<QList<AXValue>>::success(std::move(values)));
        }
        return results;
    }

    AXResult<AXValue> parent(const Target& target)
    {
        if (target.isApplication())
            return fail<AXValue>(AXError::noValue);
        const auto reference = reply::reference(reader.getProperty(target, interface::accessible, "Parent"));
        if (!reference || reference->second == AtspiNode::nullPath())
            return fail<AXValue>(AXError::noValue);
        return AXResult<AXValue>::success(AXValue(reader.looseElement(reference->first, reference->second, target.pid)));
    }

    AXResult<AXValue> labelledBy(const Target& target)
    {
        const BusReply r = reader.call(target, interface::accessible, "GetRelationSet");
        if (!r.ok())
            return fail<AXValue>(r.error);
        const auto label = reply::relationTarget(r, Relation::labelledBy);
        if (!label)
            return fail<AXValue>(AXError::noValue);
        return AXResult<AXValue>::success(AXValue(reader.looseElement(label->first, label->second, target.pid)));
    }

    // An attribute that is not among an element's facts. The scroll parts asked in one request
    // are found with one look at the scroll pane.
    AXResult<AXValue> otherValue(const Target& target, const QString& name, AXReadHint hint,
                                 std::optional<AtspiScrollArea::Parts>& scroll)
    {
        if (!AtspiScrollArea::isPart(name))
            return special(target, name, hint);
        if (!scroll)
            scroll = scrollArea.parts(target);
        return scroll->of(name);
    }

    AXResult<QStringList> actionNames(const Target& target) { return actionNamesOfMany({target}).front(); }

    // Browsers list their actions without names: the bridge lists localised names, which they
    // do not give. The action's own name is asked for where the list has no word.
    void nameUnnamed(const std::vector<Target>& targets, std::vector<std::optional<QStringList>>& actions)
    {
        std::vector<BusCall> calls;
        std::vector<std::pair<std::size_t, qsizetype>> asked;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!actions[i])
                continue;
            for (qsizetype k = 0; k < actions[i]->size(); ++k) {
                if (!AtspiMapping::isUnnamedAction(actions[i]->at(k)))
                    continue;
                calls.push_back(BusCall {targets[i].bus, targets[i].path, interface::action, "GetName",
                                         g_variant_new("(i)", gint32(k))});
                asked.emplace_back(i, k);
            }
        }
        if (calls.empty())
            return;
        const std::vector<BusReply> names = reader.bus().callAll(std::move(calls));
        for (std::size_t n = 0; n < asked.size(); ++n)
            if (const auto name = reply::string(names[n]))
                (*actions[asked[n].first])[asked[n].second] = *name;
    }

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
                calls.push_back(BusCall {targets[i].bus, targets[i].path, interface::action, "GetActions", nullptr});
                asked.push_back(i);
            }
        }
        const std::vector<BusReply> replies = reader.bus().callAll(std::move(calls));
        for (std::size_t k = 0; k < asked.size(); ++k) {
            const BusReply& r = replies[k];
            const std::size_t i = asked[k];
            if (!r.ok() && r.error != AXError::attributeUnsupported)
                failures[i] = r.error;
            else
                atspi[i] = reply::actions(r).value_or(QStringList());
        }
        nameUnnamed(targets, atspi);
        std::vector<AXResult<QStringList>> results;
        results.reserve(targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (failures[i] != AXError::success) {
                results.push_back(fail<QStringList>(failures[i]));
                continue;
            }
            QStringList names = atspi[i] ? AtspiMapping::actions(*atspi[i]) : QStringList();
            if (!targets[i].isApplication() && windows.isWindow(targets[i]))
                names.append(QString(ax::action::raise));
            results.push_back(AXResult<QStringList>::success(names));
        }
        return results;
    }

    AXError perform(const Target& target, const QString& action)
    {
        if (action == ax::action::raise)
            return windows.raise(target);
        const BusReply r = reader.call(target, interface::action, "GetActions");
        if (!r.ok() && r.error != AXError::attributeUnsupported)
            return r.error;
        std::vector<std::optional<QStringList>> actions {reply::actions(r).value_or(QStringList())};
        nameUnnamed({target}, actions);
        const auto index = AtspiMapping::actionIndex(*actions.front(), action);
        if (!index)
            return AXError::actionUnsupported;
        return reply::actionError(reader.call(target, interface::action, "DoAction", g_variant_new("(i)", *index)));
    }

    AXError setValue(const Target& target, const AXValue& value)
    {
        const auto facts = reader.read(target, Needs {.states = true});
        if (!facts.ok())
            return facts.error;
        const ElementFacts& f = facts.value;
        if (const auto contents = value.string()) {
            if (!(f.interfaces & editableTextInterface))
                return AXError::attributeUnsupported;
            return reply::writeError(reader.call(target, interface::editableText, "SetTextContents",
                                          g_variant_new("(s)", contents->toUtf8().constData())));
        }
        if (const auto number = value.number()) {
            if (!(f.interfaces & valueInterface))
                return AtspiMapping::keepsRangeInChild(f.facts.role, false) ? setRangeInChild(target, *number)
                                                                           : AXError::attributeUnsupported;
            double wanted = *number;
            if (f.facts.role == Role::scrollBar) {
                const auto minimum = reply::propertyDouble(reader.getProperty(target, interface::value, "MinimumValue"));
                const auto maximum = reply::propertyDouble(reader.getProperty(target, interface::value, "MaximumValue"));
                if (!minimum || !maximum)
                    return AXError::cannotComplete;
                wanted = AtspiMapping::scrollValue({0, *minimum, *maximum}, *number);
            }
            return reply::writeError(reader.setProperty(target, interface::value, "CurrentValue", g_variant_new_double(wanted)));
        }
        return AXError::illegalArgument;
    }

    // GTK 4.8's scroll bar keeps its range in its only child: the position is written there.
    AXError setRangeInChild(const Target& bar, double position)
    {
        const auto inChild = scrollArea.rangeInChild(bar);
        if (!inChild)
            return AXError::cannotComplete;
        return reply::writeError(reader.setProperty(inChild->holder, interface::value, "CurrentValue",
                                                    g_variant_new_double(AtspiMapping::scrollValue(inChild->range, position))));
    }

    AXError setSelected(const Target& target, bool selected)
    {
        const auto parentValue = parent(target);
        if (!parentValue.ok())
            return parentValue.error;
        auto parentTarget = reader.target(*parentValue.value.element());
        if (!parentTarget.ok())
            return parentTarget.error;
        const auto index = reply::integer(reader.call(target, interface::accessible, "GetIndexInParent"));
        if (!index || *index < 0)
            return AXError::cannotComplete;
        const auto parentFacts = reader.read(parentTarget.value, Needs {});
        if (parentFacts.ok() && (parentFacts.value.interfaces & selectionInterface))
            return reply::writeError(reader.call(parentTarget.value, interface::selection,
                                          selected ? "SelectChild" : "DeselectChild", g_variant_new("(i)", gint32(*index))));
        if (parentFacts.ok() && (parentFacts.value.interfaces & tableInterface)) {
            // Qt's lists and tables select through their Table interface, by row.
            const auto row = reply::integer(reader.call(parentTarget.value, interface::table, "GetRowAtIndex",
                                                        g_variant_new("(i)", gint32(*index))));
            if (!row || *row < 0)
                return AXError::cannotComplete;
            return reply::writeError(reader.call(parentTarget.value, interface::table,
                                          selected ? "AddRowSelection" : "RemoveRowSelection",
                                          g_variant_new("(i)", gint32(*row))));
        }
        return AXError::attributeUnsupported;
    }

    // An element inside a scrolling view is put at a screen point by scrolling the view (a
    // browser's document has no scroll bars on the bus to write instead).
    AXError scrollTo(const Target& target, const AXValue& value)
    {
        const auto point = value.point();
        if (!point)
            return AXError::illegalArgument;
        const QPoint at = point->toPoint() - target.place.offset;
        return reply::writeError(reader.call(target, interface::component, "ScrollToPoint",
                                             g_variant_new("(uii)", screenCoordinates, at.x(), at.y())));
    }

    AXError setAttribute(const Target& target, const QString& name, const AXValue& value)
    {
        if (name == ax::attribute::value)
            return setValue(target, value);
        if (name == ax::attribute::selectedText) {
            const auto replacement = value.string();
            return replacement ? text.setSelectedText(target, *replacement) : AXError::illegalArgument;
        }
        if (name == ax::attribute::selectedTextRange) {
            const auto range = value.range();
            return range ? text.setSelectedRange(target, *range) : AXError::illegalArgument;
        }
        if (name == ax::attribute::focused) {
            const auto on = value.boolean();
            if (!on)
                return AXError::illegalArgument;
            if (!*on)
                return AXError::success;
            return reply::writeError(reader.call(target, interface::component, "GrabFocus"));
        }
        if (name == ax::attribute::selected) {
            const auto on = value.boolean();
            return on ? setSelected(target, *on) : AXError::illegalArgument;
        }
        if (name == ax::attribute::position || name == ax::attribute::size) {
            if (!windows.isWindow(target))
                return name == ax::attribute::position ? scrollTo(target, value) : AXError::attributeUnsupported;
            return windows.setFrame(target, value, name == ax::attribute::position);
        }
        if (name == ax::attribute::main || name == ax::attribute::frontmost) {
            const auto on = value.boolean();
            if (!on)
                return AXError::illegalArgument;
            if (!*on)
                return AXError::success;
            return name == ax::attribute::main ? windows.makeMain(target) : windows.bringToFront(target);
        }
        return AXError::attributeUnsupported;
    }

    AXResult<QStringList> attributeNames(const Target& target)
    {
        namespace attribute = ax::attribute;
        if (target.isApplication())
            return AXResult<QStringList>::success({attribute::role, attribute::title, attribute::children,
                                                   attribute::windows, attribute::focusedWindow,
                                                   attribute::focusedUIElement, attribute::menuBar, attribute::frontmost});
        QStringList names {attribute::role,     attribute::subrole,  attribute::title,
                           attribute::description, attribute::value, attribute::enabled,
                           attribute::focused,  attribute::selected, attribute::expanded,
                           attribute::position, attribute::size,     attribute::placeholderValue,
                           attribute::help,     attribute::children, attribute::parent,
                           attribute::roleDescription, attribute::titleUIElement};
        const auto facts = reader.read(target, Needs {.role = true});
        if (!facts.ok())
            return fail<QStringList>(facts.error);
        if (facts.value.interfaces & textInterface)
            names << attribute::selectedText << attribute::selectedTextRange << attribute::numberOfCharacters;
        if (AtspiMapping::role(facts.value.facts) == ax::role::scrollArea)
            names << attribute::verticalScrollBar << attribute::horizontalScrollBar << attribute::contents;
        if (facts.value.facts.topLevel)
            names << attribute::main << attribute::fullScreen;
        return AXResult<QStringList>::success(names);
    }

    AXResult<bool> settable(const Target& target, const QString& name)
    {
        const auto read = reader.read(target, Needs {.states = true});
        if (!read.ok())
            return fail<bool>(read.error);
        const ElementFacts& f = read.value;
        const bool editable = f.facts.states.has(State::editable) && !f.facts.states.has(State::readOnly);
        bool answer = false;
        if (name == ax::attribute::value)
            answer = ((f.interfaces & editableTextInterface) && editable) || (f.interfaces & valueInterface);
        else if (name == ax::attribute::selectedText)
            answer = (f.interfaces & editableTextInterface) && editable;
        else if (name == ax::attribute::selectedTextRange)
            answer = f.interfaces & textInterface;
        else if (name == ax::attribute::focused)
            answer = f.facts.states.has(State::focusable);
        else if (name == ax::attribute::selected)
            answer = f.facts.states.has(State::selectable);
        else if (name == ax::attribute::position)
            answer = windows.isWindow(target) ? windows.windowInfo(target).has_value() : bool(f.interfaces & componentInterface);
        else if (name == ax::attribute::main)
            answer = windows.isWindow(target) && windows.windowInfo(target);
        else if (name == ax::attribute::size)
            answer = windows.isWindow(target) && f.facts.states.has(State::resizable) && windows.windowInfo(target);
        else if (name == ax::attribute::frontmost)
            answer = target.isApplication();
        else
            return fail<bool>(AXError::attributeUnsupported);
        return AXResult<bool>::success(answer);
    }

};

AtspiAccessibility::AtspiAccessibility(WindowServer& windows, std::chrono::milliseconds timeout)
    : m_windows(windows), m_bus(std::make_unique<AtspiBus>(timeout)), m_x11(std::make_unique<X11WindowControl>())
{
    m_bus->run([this] {
        m_reader = std::make_unique<AtspiReader>(*m_bus);
        m_work = std::make_unique<Work>(Work {*m_reader, AtspiText(*m_reader), AtspiWindows(*m_reader, m_windows, *m_x11),
                                                 AtspiScrollArea(*m_reader)});
    });
    // The first answer is already the bus's: a caller asking once must not be told "not trusted"
    // while the first check is still under way.
    m_trustRefreshPending = true;
    m_bus->run([this] { refreshTrust(); });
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

namespace {

// The failure of a request, of the kind it answers with.
template <typename Result>
Result failureOf(AXError error)
{
    if constexpr (std::is_same_v<Result, AXError>)
        return error;
    else
        return Result::failure(error);
}

} // namespace

template <typename Result, typename Ask>
Result AtspiAccessibility::about(const AXElement& element, Ask ask)
{
    Result result = failureOf<Result>(AXError::failure);
    m_bus->run([&] {
        auto target = m_reader->target(element);
        result = target.ok() ? Result(ask(*m_work, target.value)) : failureOf<Result>(target.error);
    });
    return result;
}

AXElement AtspiAccessibility::application(qint32 pid)
{
    return AtspiNode::application(pid);
}

AXResult<AXValue> AtspiAccessibility::copyAttributeValue(const AXElement& element, const QString& attribute,
                                                         AXReadHint hint)
{
    return about<AXResult<AXValue>>(element, [&](Work& work, const Target& target) {
        if (!factAttributes().contains(attribute))
            return work.special(target, attribute, hint);
        const auto values = work.attributes(target, {attribute}, hint);
        if (!values.ok())
            return fail<AXValue>(values.error);
        const AXValue& value = values.value.front();
        return value.isError() ? fail<AXValue>(*value.error()) : AXResult<AXValue>::success(value);
    });
}

AXResult<QList<AXValue>> AtspiAccessibility::copyMultipleAttributeValues(const AXElement& element,
                                                                         const QStringList& attributes, AXReadHint hint)
{
    return about<AXResult<QList<AXValue>>>(
        element, [&](Work& work, const Target& target) { return work.attributes(target, attributes, hint); });
}

QList<AXResult<QList<AXValue>>> AtspiAccessibility::copyAttributeValuesOfElements(const QList<AXElement>& elements,
                                                                                   const QStringList& attributes,
                                                                                   AXReadHint hint)
{
    // All of them in the same rounds of calls, so that their calls are in flight together.
    QList<AXResult<QList<AXValue>>> results;
    m_bus->run([&] {
        results = ofTargets(*m_reader, elements,
                            [&](const auto& targets) { return m_work->attributesOfMany(targets, attributes, hint); });
    });
    return results;
}

AXResult<QStringList> AtspiAccessibility::copyAttributeNames(const AXElement& element)
{
    return about<AXResult<QStringList>>(element, [&](Work& work, const Target& target) { return work.attributeNames(target); });
}

AXResult<bool> AtspiAccessibility::isAttributeSettable(const AXElement& element, const QString& attribute)
{
    return about<AXResult<bool>>(element, [&](Work& work, const Target& target) { return work.settable(target, attribute); });
}

AXError AtspiAccessibility::setAttributeValue(const AXElement& element, const QString& attribute, const AXValue& value)
{
    // What Kavo changes itself is read afresh, the selections the walk read ahead among it.
    return about<AXError>(element, [&](Work& work, const Target& target) {
        work.reader.forgetRecentSelections();
        return work.setAttribute(target, attribute, value);
    });
}

AXResult<QStringList> AtspiAccessibility::copyActionNames(const AXElement& element)
{
    return about<AXResult<QStringList>>(element, [&](Work& work, const Target& target) { return work.actionNames(target); });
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
    return about<AXError>(element, [&](Work& work, const Target& target) {
        work.reader.forgetRecentSelections();
        return work.perform(target, action);
    });
}

AXResult<AXValue> AtspiAccessibility::copyParameterizedAttributeValue(const AXElement& element, const QString& attribute,
                                                                      const AXValue& parameter)
{
    if (attribute != ax::attribute::boundsForRange)
        return fail<AXValue>(AXError::parameterizedAttributeUnsupported);
    return about<AXResult<AXValue>>(
        element, [&](Work& work, const Target& target) { return work.text.boundsForRange(target, parameter); });
}

AXResult<AXElement> AtspiAccessibility::elementAtPosition(QPointF point)
{
    AXResult<AXElement> result = fail<AXElement>(AXError::failure);
    m_bus->run([&] { result = m_work->windows.elementAt(point); });
    return result;
}

AXResult<qint32> AtspiAccessibility::pid(const AXElement& element)
{
    if (const auto* node = element.nodeAs<AtspiNode>(); node && node->pid() > 0)
        return AXResult<qint32>::success(node->pid());
    return about<AXResult<qint32>>(element, [](Work&, const Target& target) {
        return target.pid > 0 ? AXResult<qint32>::success(target.pid) : fail<qint32>(AXError::invalidElement);
    });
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
