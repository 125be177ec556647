#include "Kavo/control/OutlineWalk.h"

#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/IdentityDetector.h"
#include "Kavo/control/OutlineRules.h"
#include "Kavo/control/OutlineText.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/Accessibility.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavo {

namespace {

constexpr int depthLimit = 60;
// A climb from a menu's item to the menu itself is a few steps; a parent chain that loops
// must not hold the read.
constexpr int menuClimbLimit = 64;

// Siblings read with one request. Such a request puts several calls per element in flight at
// once, which the application answers one after another: with too many, the last answers would
// come after the messaging time-out.
constexpr qsizetype siblingsPerRequest = 32;
// Elements of the next level read together: the children of up to that many siblings.
constexpr qsizetype nextLevelPerRequest = 128;
// Levels below a group of siblings read before the first of them is visited. One level leaves
// a request for every element whose children have children (a web page's sections, each with
// a few fields and their labels); a few levels serve such groups together.
constexpr int levelsAhead = 3;

constexpr int summaryElements = 40;
constexpr int summaryDepth = 6;
constexpr qsizetype summaryCharacters = 120;

const QString roleKey = QString(ax::attribute::role);
const QString subroleKey = QString(ax::attribute::subrole);
const QString titleKey = QString(ax::attribute::title);
const QString descriptionKey = QString(ax::attribute::description);
const QString valueKey = QString(ax::attribute::value);
const QString positionKey = QString(ax::attribute::position);
const QString sizeKey = QString(ax::attribute::size);
const QString placeholderKey = QString(ax::attribute::placeholderValue);
const QString helpKey = QString(ax::attribute::help);
const QString childrenKey = QString(ax::attribute::children);
const QString parentKey = QString(ax::attribute::parent);


const QString staticTextRole = QString(ax::role::staticText);

QString stringOr(const AXValues& values, const QString& name)
{
    return values.value(name).string().value_or(QString());
}

std::optional<QString> nonEmpty(const AXValues& values, const QString& name)
{
    auto text = values.value(name).string();
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

// A static text's words. Web documents put an object replacement mark where a link or an
// image sits inside a paragraph; it is no text a user sees.
std::optional<QString> staticText(const AXValues& values)
{
    auto text = values.value(valueKey).string();
    if (text)
        text->remove(QChar(0xFFFC));
    return text;
}

bool isOneOf(const QString& role, std::initializer_list<QLatin1StringView> roles)
{
    return std::any_of(roles.begin(), roles.end(), [&](QLatin1StringView r) { return role == r; });
}

bool atLeastTwoByTwo(const QRectF& frame) { return frame.width() >= 2 && frame.height() >= 2; }

bool holds(const QRectF& frame, QPointF point)
{
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top()
        && point.y() < frame.bottom();
}

} // namespace

const QStringList& OutlineWalk::walkAttributes()
{
    // Made of the constant names, not of this file's strings above: a list asked for while other
    // files' statics are made must not depend on when this file's are.
    static const QStringList names{QString(ax::attribute::role),     QString(ax::attribute::subrole),
                                   QString(ax::attribute::title),    QString(ax::attribute::description),
                                   QString(ax::attribute::value),    QString(ax::attribute::enabled),
                                   QString(ax::attribute::focused),  QString(ax::attribute::selected),
                                   QString(ax::attribute::expanded), QString(ax::attribute::position),
                                   QString(ax::attribute::size),     QString(ax::attribute::children)};
    return names;
}

AXReadHint OutlineWalk::walkHint()
{
    // Where an element's role word depends on its actions, they are asked for right after its
    // attributes, and so are the selections of the text fields (see readTogether).
    return AXReadHint{.actionsFollow = true, .selectionsFollow = true};
}

OutlineWalk::OutlineWalk(const AccessibilityOutline& reader, Accessibility& accessibility,
                         const IdentityDetector& identity, const QRectF& window, std::optional<QString> document)
    : m_reader(reader),
      m_accessibility(accessibility),
      m_identity(identity),
      m_window(window),
      m_document(std::move(document))
{
}

OutlineWalk::Step OutlineWalk::stepOf(const AXElement& element, AXValues values)
{
    Step step{.element = element, .values = std::move(values)};
    step.role = stringOr(step.values, roleKey);
    step.subrole = stringOr(step.values, subroleKey);
    step.frame = OutlineRules::rect(step.values.value(positionKey), step.values.value(sizeKey));
    step.secure = step.subrole == ax::subrole::secureTextField;
    return step;
}

bool OutlineWalk::prunes(const Step& step)
{
    return isOneOf(step.subrole, {ax::subrole::closeButton, ax::subrole::minimizeButton, ax::subrole::zoomButton,
                                  ax::subrole::fullScreenButton});
}

bool OutlineWalk::targetable(const Step& step) { return step.frame && atLeastTwoByTwo(*step.frame); }

bool OutlineWalk::needsActions(const Step& step)
{
    // Most roles decide their word alone; the action names cost a request, so they are read
    // only for the roles whose word depends on them, and only for an element that can be a target.
    return step.role != ax::role::menuBar && !prunes(step) && targetable(step)
        && !OutlineRules::map(step.role, step.subrole, {});
}

bool OutlineWalk::showsSelection(const Step& step)
{
    return !step.secure && isOneOf(step.role, {ax::role::textField, ax::role::textArea}) && !prunes(step) && targetable(step);
}

QStringList OutlineWalk::actionsOf(const AXElement& element)
{
    AXResult<QStringList> actions = m_accessibility.copyActionNames(element);
    return actions.ok() ? std::move(actions.value) : QStringList();
}

void OutlineWalk::walk(const AXElement& element, int depth, const std::optional<QString>& scope, const QRectF& clip)
{
    if (m_visited >= m_reader.nodeLimit() || depth >= depthLimit)
        return;
    visit(Read{.step = stepOf(element, m_reader.attributes(element, walkAttributes(), walkHint()))}, depth, scope, clip);
}

void OutlineWalk::walkWindow(const AXElement& window, AXValues values)
{
    visit(Read{.step = stepOf(window, std::move(values))}, 0, std::nullopt, m_window);
}

std::vector<OutlineWalk::Read> OutlineWalk::readTogether(const QList<AXElement>& elements)
{
    const QList<AXValues> values = m_reader.attributes(elements, walkAttributes(), walkHint());
    std::vector<Read> reads;
    reads.reserve(size_t(elements.size()));
    QList<AXElement> acting, fields;
    std::vector<std::size_t> actingReads, fieldReads;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        Read read{.step = stepOf(elements[i], values.value(i))};
        const Step& step = read.step;
        if (needsActions(step)) {
            acting.append(elements[i]);
            actingReads.push_back(reads.size());
        }
        if (showsSelection(step)) {
            fields.append(elements[i]);
            fieldReads.push_back(reads.size());
        }
        reads.push_back(std::move(read));
    }
    // The actions of those whose role word depends on them with one request, right after the
    // batch, while a backend still holds what the batch learnt.
    if (!acting.isEmpty()) {
        const QList<AXResult<QStringList>> actions = m_accessibility.copyActionNamesOfElements(acting);
        for (qsizetype i = 0; i < acting.size(); ++i)
            reads[actingReads[size_t(i)]].actions = i < actions.size() && actions[i].ok() ? actions[i].value : QStringList();
    }
    // The selections of all the text fields among them with one more request.
    if (!fields.isEmpty()) {
        static const QString selectedTextKey = QString(ax::attribute::selectedText);
        const QList<AXValues> selections = m_reader.attributes(fields, {selectedTextKey});
        for (qsizetype i = 0; i < fields.size(); ++i)
            reads[fieldReads[size_t(i)]].selectedText = selections.value(i).value(selectedTextKey).string();
    }
    return reads;
}

void OutlineWalk::readAhead(std::vector<Read>& reads, int depth)
{
    // What the element limit can still let in once these elements are visited.
    qsizetype budget = m_reader.nodeLimit() - m_visited - qsizetype(reads.size());
    std::vector<Read*> level;
    level.reserve(reads.size());
    for (Read& read : reads)
        level.push_back(&read);
    for (int below = 1; below <= levelsAhead && depth + below < depthLimit && !level.empty(); ++below) {
        QList<AXElement> next;
        std::vector<std::pair<Read*, qsizetype>> spans; // the element, how many of its children
        std::vector<Read*> lower;
        for (Read* read : level) {
            // Read already by an earlier look ahead: the look goes on below them.
            if (!read->ahead.empty()) {
                for (Read& child : read->ahead)
                    lower.push_back(&child);
                continue;
            }
            const Step& step = read->step;
            if (step.role == ax::role::menuBar || step.role == ax::role::popUpButton || prunes(step))
                continue;
            const QList<AXElement> children = step.values.value(childrenKey).elements().value_or(QList<AXElement>());
            const qsizetype take = std::min({children.size(), siblingsPerRequest, nextLevelPerRequest - next.size(),
                                             budget - next.size()});
            if (take <= 0)
                continue;
            next += children.first(take);
            spans.emplace_back(read, take);
        }
        if (!next.isEmpty()) {
            std::vector<Read> children = readTogether(next);
            budget -= next.size();
            std::size_t at = 0;
            for (const auto& [read, count] : spans) {
                read->ahead.assign(std::make_move_iterator(children.begin() + qsizetype(at)),
                                   std::make_move_iterator(children.begin() + qsizetype(at) + count));
                at += std::size_t(count);
                for (Read& child : read->ahead)
                    lower.push_back(&child);
            }
        }
        level = std::move(lower);
    }
}

void OutlineWalk::walkChildren(const QList<AXElement>& children, int depth, const std::optional<QString>& scope,
                               const QRectF& clip, std::vector<Read> ahead)
{
    if (depth >= depthLimit)
        return;
    for (qsizetype first = 0; first < children.size();) {
        if (m_visited >= m_reader.nodeLimit())
            return;
        // Siblings are read together, which a backend answers in about the time of one of them;
        // the first of them may have been read already with their parent's siblings. No more are
        // read than the element limit can still let in.
        std::vector<Read> reads;
        if (first == 0 && !ahead.empty())
            reads = std::move(ahead);
        else
            reads = readTogether(children.mid(first, std::min({siblingsPerRequest, children.size() - first,
                                                               qsizetype(m_reader.nodeLimit() - m_visited)})));
        // The levels below all of them, a request for each.
        readAhead(reads, depth);
        for (Read& read : reads) {
            if (m_visited >= m_reader.nodeLimit())
                return;
            visit(std::move(read), depth, scope, clip);
        }
        first += qsizetype(reads.size());
    }
}

void OutlineWalk::visit(Read read, int depth, const std::optional<QString>& scope, const QRectF& clip)
{
    Step& step = read.step;
    ++m_visited;
    const AXElement& element = step.element;

    // Here the menu bar is part of the window; its items come after the window and the menus,
    // as those of a menu bar outside the window would.
    if (step.role == ax::role::menuBar) {
        if (!m_menuBar)
            m_menuBar = element;
        return;
    }

    if (step.role == staticTextRole) {
        if (const auto text = staticText(step.values))
            note(*text);
    }

    if (step.frame) {
        if (const auto box = m_identity.identityBox(m_accessibility, element, step.values, step.role, *step.frame)) {
            const QRectF shown = box->intersected(m_window);
            if (!shown.isEmpty() && atLeastTwoByTwo(shown))
                m_identityRects.append(shown.translated(-m_window.topLeft()));
        }
    }

    if (step.role == ax::role::webArea)
        m_web = true;

    if (step.frame && step.frame->height() <= 2 && step.frame->width() >= 8)
        m_squashed.append(*step.frame);

    if (step.frame && step.frame->width() > 200
        && step.frame->height() > std::max(120.0, m_window.height() / 4)
        && isOneOf(step.role, {ax::role::group, ax::role::textArea, ax::role::list, ax::role::webArea}))
        m_containers.append(*step.frame);

    QRectF childClip = clip;
    if (step.role == ax::role::scrollArea && step.frame && step.frame->width() > 40 && step.frame->height() > 40) {
        // A scroll area wholly outside the visible part has nothing in common with it; its
        // children keep the outer clip, so that each is told its own direction rather than
        // one made up from an empty rectangle.
        const QRectF inside = clip.intersected(*step.frame);
        if (!inside.isEmpty())
            childClip = inside;
        scrollArea(element, *step.frame);
    } else if (step.role == ax::role::textArea && step.frame && step.frame->width() > 40 && step.frame->height() > 40) {
        // A text view that scrolls itself, without a scroll area around it.
        scrollArea(element, *step.frame);
    } else if (step.role == ax::role::webArea) {
        webScrollRegion(step);
    }
    if (isOneOf(step.role, {ax::role::list, ax::role::table, ax::role::outline}) && step.frame && step.frame->width() > 40
        && step.frame->height() > 40) {
        // A list that scrolls itself, with no scroll area around it (as Qt's item views do),
        // reports the rows scrolled out of sight at their real places outside it. Where a scroll
        // area holds the list, the list is at least as large as what shows, so this changes nothing.
        const QRectF inside = childClip.intersected(*step.frame);
        if (!inside.isEmpty())
            childClip = inside;
    }

    std::optional<QString> childScope = scope;
    if (isOneOf(step.role, {ax::role::row, ax::role::cell})) {
        if (const auto summary = rowSummary(step))
            childScope = summary;
    } else if (isOneOf(step.role, {ax::role::group, ax::role::tabGroup, ax::role::splitGroup, ax::role::toolbar})) {
        // An empty title is not replaced by the description.
        auto label = step.values.value(titleKey).string();
        if (!label)
            label = step.values.value(descriptionKey).string();
        if (label && !label->isEmpty())
            childScope = label;
    }

    if (prunes(step))
        return;

    std::optional<QString> word = OutlineRules::map(step.role, step.subrole, {});
    if (!word && needsActions(step))
        word = OutlineRules::map(step.role, step.subrole, read.actions ? *read.actions : actionsOf(element));
    if (word && targetable(step))
        addTarget(step, *word, scope, clip, std::move(read.selectedText));

    if (step.role == ax::role::popUpButton)
        return;

    if (const auto children = step.values.value(childrenKey).elements())
        walkChildren(*children, depth + 1, childScope, childClip, std::move(read.ahead));
}

void OutlineWalk::addTarget(Step& step, const QString& word, const std::optional<QString>& scope, const QRectF& clip,
                            std::optional<std::optional<QString>> selectedText)
{
    const QString name = this->name(step);
    const QString reference = nextReference();

    OutlineText::Row row{.reference = reference,
                         .role = word,
                         .name = name,
                         .values = step.values,
                         .axRole = step.role,
                         .secure = step.secure,
                         .scope = scope,
                         .location = OutlineText::location(*step.frame, m_window, clip)};
    if (!step.secure && (word == u"textbox" || word == u"searchbox")) {
        row.selectedText = selectedText ? *selectedText
                                        : m_reader.attribute(step.element, QString(ax::attribute::selectedText)).string();
        if (row.selectedText && !row.selectedText->trimmed().isEmpty())
            note(QStringLiteral("Selected text: ") + OutlineText::prefix(*row.selectedText, 200));
    }
    if (word == u"combobox" && step.role == ax::role::popUpButton)
        row.options = popupOptions(step.values);
    m_rows.append(OutlineText::row(row));

    m_targets.insert_or_assign(reference, OutlineTarget{.element = step.element,
                                                        .frame = *step.frame,
                                                        .role = word,
                                                        .secure = step.secure,
                                                        .label = OutlineText::label(word, name),
                                                        .visual = false});

    if (step.role != staticTextRole && !name.isEmpty() && word != u"menuitem")
        note(name);
}

QString OutlineWalk::name(Step& step)
{
    const AXValues& values = step.values;
    const QString& role = step.role;
    const bool textual = isOneOf(role, {ax::role::textArea, ax::role::textField});

    auto titled = nonEmpty(values, titleKey);
    if (!titled)
        titled = nonEmpty(values, descriptionKey);
    if (titled) {
        if (textual && OutlineRules::isEditorHint(*titled))
            return m_document ? *m_document + QStringLiteral(" editor") : QStringLiteral("code editor");
        return OutlineRules::displayName(*titled);
    }

    if (const auto label = m_reader.attribute(step.element, QString(ax::attribute::titleUIElement)).element()) {
        if (const auto text = m_reader.attribute(*label, valueKey).string(); text && !text->isEmpty())
            return *text;
    }

    // The placeholder and the help text name only a target that nothing before names, so they
    // are asked for then, not with every element.
    if (const auto placeholder = m_reader.attribute(step.element, placeholderKey).string(); placeholder && !placeholder->isEmpty())
        return *placeholder;

    if (isOneOf(role, {ax::role::row, ax::role::cell, ax::role::menuItem, ax::role::button, ax::role::link,
                       ax::role::radioButton, ax::role::checkBox})) {
        if (const auto summary = rowSummary(step))
            return *summary;
    }

    if (role == staticTextRole) {
        if (const auto text = staticText(values))
            return *text;
    }

    if (const auto help = m_reader.attribute(step.element, helpKey).string(); help && !help->isEmpty())
        return *help;

    if (textual)
        return m_reader.attribute(step.element, QString(ax::attribute::roleDescription)).string().value_or(QString());
    return {};
}

std::optional<QString> OutlineWalk::rowSummary(Step& step)
{
    if (!step.summary) {
        QStringList parts;
        int visited = 0;
        // The element's own role, value, title and children are among the values already read.
        collect(step.element, &step.values, 0, parts, visited);
        const QString joined = parts.join(QStringLiteral(" \u00B7 ")).trimmed();
        step.summary = joined.isEmpty() ? std::nullopt : std::optional<QString>(OutlineText::prefix(joined, summaryCharacters));
    }
    return *step.summary;
}

void OutlineWalk::collect(const AXElement& element, const AXValues* known, int depth, QStringList& parts,
                          int& visited) const
{
    static const QStringList summaryAttributes{roleKey, valueKey, titleKey, childrenKey};
    if (visited >= summaryElements || depth >= summaryDepth
        || OutlineText::length(parts.join(u' ')) >= summaryCharacters)
        return;
    ++visited;
    const AXValues values = known ? *known : m_reader.attributes(element, summaryAttributes);

    const auto text = stringOr(values, roleKey) == staticTextRole ? staticText(values) : std::nullopt;
    if (text && !text->isEmpty()) {
        parts.append(*text);
    } else if (depth >= 1) {
        if (const auto title = nonEmpty(values, titleKey))
            parts.append(*title);
    }

    for (const AXElement& child : values.value(childrenKey).elements().value_or(QList<AXElement>()))
        collect(child, nullptr, depth + 1, parts, visited);
}

QStringList OutlineWalk::popupOptions(const AXValues& values) const
{
    const QList<AXElement> children = values.value(childrenKey).elements().value_or(QList<AXElement>());
    const auto menu = std::find_if(children.cbegin(), children.cend(), [this](const AXElement& child) {
        return m_reader.attribute(child, roleKey).string() == ax::role::menu;
    });
    if (menu == children.cend())
        return {};
    QStringList options;
    for (const AXElement& item : m_reader.attribute(*menu, childrenKey).elements().value_or(QList<AXElement>())) {
        if (options.size() == 25)
            break;
        const auto title = m_reader.attribute(item, titleKey).string();
        if (title && !title->isEmpty())
            options.append(OutlineText::prefix(*title, 60));
    }
    return options;
}

void OutlineWalk::scrollArea(const AXElement& element, const QRectF& frame)
{
    static const QString verticalKey = QString(ax::attribute::verticalScrollBar);
    static const QString horizontalKey = QString(ax::attribute::horizontalScrollBar);
    static const QString contentsKey = QString(ax::attribute::contents);
    // The parts together, and then the positions of both bars, each with one request.
    const AXValues parts = m_reader.attributes(element, {verticalKey, horizontalKey, contentsKey});
    const auto vertical = parts.value(verticalKey).element();
    const auto horizontal = parts.value(horizontalKey).element();
    QList<AXElement> bars;
    for (const auto& bar : {vertical, horizontal}) {
        if (bar)
            bars.append(*bar);
    }
    if (bars.isEmpty())
        return;
    static const QString minimumKey = QString(ax::attribute::minValue);
    static const QString maximumKey = QString(ax::attribute::maxValue);
    const QList<AXValues> positions = m_reader.attributes(bars, {valueKey, minimumKey, maximumKey});

    std::optional<QRectF> content; // read once, for whichever bar needs it first
    bool contentRead = false;
    qsizetype next = 0;
    const auto remaining = [&](const std::optional<AXElement>& scrollBar, bool vertical) -> std::pair<double, double> {
        if (!scrollBar)
            return {0, 0};
        const AXValues& bar = positions.value(next++);
        const auto position = bar.value(valueKey).number();
        if (!position)
            return {0, 0};
        if (!contentRead) {
            contentRead = true;
            const auto contents = parts.value(contentsKey).elements();
            if (contents && !contents->isEmpty())
                content = m_reader.frame(contents->first());
        }
        const QRectF shown = content.value_or(frame);
        double overflow = std::max(0.0, vertical ? shown.height() - frame.height() : shown.width() - frame.width());
        // A toolkit that gives the content the frame of its visible part (GTK's text and tree
        // views, Qt's plain-text edit) tells the overflow by the bar's range alone.
        if (overflow <= 0) {
            const auto minimum = bar.value(minimumKey).number();
            const auto maximum = bar.value(maximumKey).number();
            if (minimum && maximum)
                overflow = std::max(0.0, *maximum - *minimum);
        }
        return {std::round(*position * overflow), std::round((1 - *position) * overflow)};
    };
    const auto [up, down] = remaining(vertical, true);
    const auto [left, right] = remaining(horizontal, false);
    if (up + down + left + right > 0)
        m_scrollRegions.append(OutlineText::scrollRegion(frame, m_window, up, down, left, right));
}

void OutlineWalk::webScrollRegion(const Step& step)
{
    // Browsers put no scroll bars on the bus and give the document the frame of its visible
    // part; what lies beyond it is told by where its children are.
    const QList<AXElement> children = step.values.value(childrenKey).elements().value_or(QList<AXElement>());
    if (children.isEmpty())
        return;
    // Firefox tells a page's document no place (-1, -1, -1, -1) until it has placed it for the
    // bus, which the first read of a page may reach before its children are placed: ask again.
    std::optional<QRectF> place = step.frame;
    if (!place || place->width() <= 0 || place->height() <= 0) {
        const AXValues again = m_reader.attributes(step.element, {positionKey, sizeKey});
        place = OutlineRules::rect(again.value(positionKey), again.value(sizeKey));
    }
    if (!place || place->width() <= 40 || place->height() <= 40)
        return;
    const QRectF frame = *place;
    QRectF content = frame;
    for (const AXValues& values : m_reader.attributes(children, {positionKey, sizeKey})) {
        const auto child = OutlineRules::rect(values.value(positionKey), values.value(sizeKey));
        if (child && !child->isEmpty())
            content = content.united(*child);
    }
    const double up = std::round(frame.top() - content.top());
    const double down = std::round(content.bottom() - frame.bottom());
    const double left = std::round(frame.left() - content.left());
    const double right = std::round(content.right() - frame.right());
    if (up + down + left + right > 0)
        m_scrollRegions.append(OutlineText::scrollRegion(frame, m_window, up, down, left, right));
}

void OutlineWalk::note(const QString& text)
{
    const QString line = text.trimmed();
    if (line.isEmpty() || m_textLength >= m_reader.textLimit()
        || (!m_textLines.isEmpty() && m_textLines.last() == line))
        return;
    // The line that crosses the limit is taken whole.
    m_textLines.append(line);
    m_textLength += OutlineText::length(line) + 1;
}

QString OutlineWalk::nextReference() { return QStringLiteral("ref_") + QString::number(++m_references); }

void OutlineWalk::walkOpenMenus(const QList<QRectF>& menus, qint32 pid)
{
    for (const QRectF& menu : menus) {
        // A menu already reached through the window's own tree is not walked twice.
        const bool reached = std::any_of(m_targets.cbegin(), m_targets.cend(), [&](const auto& entry) {
            return entry.second.role == u"menuitem" && holds(menu, entry.second.frame.center());
        });
        if (reached)
            continue;

        const QPointF probe(menu.center().x(), menu.top() + std::min(menu.height() / 2, 40.0));
        const AXResult<AXElement> hit = m_accessibility.elementAtPosition(probe);
        if (!hit.ok() || hit.value.isNull())
            continue;
        std::optional<AXElement> found = hit.value;
        // GTK 3 makes a menu opened from the menu bar one element with its menu-bar item: its
        // children are the open menu's items.
        bool barItem = false;
        for (int climbed = 0; found; ++climbed) {
            const auto role = m_reader.attribute(*found, roleKey).string();
            barItem = role == ax::role::menuBarItem;
            if (role == ax::role::menu || barItem)
                break;
            found = climbed < menuClimbLimit ? m_reader.attribute(*found, parentKey).element() : std::nullopt;
        }
        if (!found)
            continue;
        const AXResult<qint32> owner = m_accessibility.pid(*found);
        if (!owner.ok() || owner.value != pid)
            continue;
        if (!barItem) {
            walk(*found, 0, QStringLiteral("open menu"), menu);
            continue;
        }
        for (const AXElement& item : m_reader.attribute(*found, childrenKey).elements().value_or(QList<AXElement>()))
            walk(item, 0, QStringLiteral("open menu"), menu);
    }
}

void OutlineWalk::addMenuBarItems(const AXElement& app)
{
    std::optional<AXElement> bar = m_menuBar;
    // A menu bar of the application's own, outside its windows, begins with the system's menu.
    // One inside the window has none, and its first item is the application's; one inside
    // another of the application's windows is not this window's.
    bool systemMenuFirst = false;
    if (!bar) {
        // The windows' trees were just walked: the search for the bar need not read them again.
        bar = m_reader.attribute(app, QString(ax::attribute::menuBar), AXReadHint{.treeJustRead = true}).element();
        if (!bar)
            return;
        const auto parent = m_reader.attribute(*bar, parentKey).element();
        if (!parent || !(*parent == app))
            return;
        systemMenuFirst = true;
    }
    QList<AXElement> items = m_reader.attribute(*bar, childrenKey).elements().value_or(QList<AXElement>());
    if (systemMenuFirst && !items.isEmpty())
        items.removeFirst();

    for (const AXElement& item : items) {
        const AXValues values = m_reader.attributes(item, {titleKey, positionKey, sizeKey});
        const auto title = nonEmpty(values, titleKey);
        const auto frame = OutlineRules::rect(values.value(positionKey), values.value(sizeKey));
        if (!title || !frame)
            continue;
        const QString reference = nextReference();
        m_rows.append(OutlineText::menuBarRow(reference, *title, *frame, m_window));
        m_targets.insert_or_assign(reference, OutlineTarget{.element = item,
                                                            .frame = *frame,
                                                            .role = QStringLiteral("menubaritem"),
                                                            .secure = false,
                                                            .label = OutlineText::label(QStringLiteral("menubaritem"), *title),
                                                            .visual = false});
    }
}

OutlineSnapshot OutlineWalk::snapshot(qint64 milliseconds) const
{
    QJsonArray regions = m_scrollRegions;
    for (const auto& region : OutlineText::clippedRegions(m_squashed, m_containers, m_window))
        regions.append(region);
    QStringList lines{OutlineText::scrollAreaLine(regions)};
    lines += m_rows;
    return OutlineSnapshot{.outline = lines.join(u'\n'),
                           .text = m_textLines.join(u'\n'),
                           .window = m_window,
                           .targets = m_targets,
                           .elements = m_references,
                           .milliseconds = milliseconds,
                           .identity = m_identityRects,
                           .web = m_web};
}

} // namespace kavo
