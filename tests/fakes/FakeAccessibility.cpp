#include "FakeAccessibility.h"

#include "Kavo/platform/AXVocabulary.h"

#include <algorithm>

namespace kavo::test {

namespace {

const QString applicationRole = QString(ax::role::application);
const QString windowRole = QString(ax::role::window);
const QString childrenAttribute = QString(ax::attribute::children);
const QString parentAttribute = QString(ax::attribute::parent);
const QString windowsAttribute = QString(ax::attribute::windows);
const QString roleAttribute = QString(ax::attribute::role);
const QString positionAttribute = QString(ax::attribute::position);
const QString sizeAttribute = QString(ax::attribute::size);
const QString valueAttribute = QString(ax::attribute::value);
const QString boundsForRange = QString(ax::attribute::boundsForRange);

// Left and top edges inside, right and bottom edges outside, as the desktop control's own
// hit test counts them.
bool holds(const QRectF& frame, QPointF point)
{
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top()
        && point.y() < frame.bottom();
}

} // namespace

struct FakeAccessibility::Node final : AXNode {
    Node(const FakeAccessibility* owner, Entry* entry) : owner(owner), entry(entry) {}
    const FakeAccessibility* owner;
    Entry* entry;
};

struct FakeAccessibility::Entry {
    qint32 pid = 0;
    bool application = false;
    bool removed = false;
    Entry* parent = nullptr;
    std::vector<Entry*> children;
    QHash<QString, AXValue> attributes;
    QHash<QString, QString> links;
    QHash<QString, QStringList> listLinks;
    QStringList settable;
    QStringList actions;
    std::optional<double> characterWidth;
    QHash<QString, SetEffect> setEffects;
    QHash<QString, ActionEffect> actionEffects;
    QHash<QString, AXError> failingAttributes;
    std::optional<AXError> failure;
    std::shared_ptr<const Node> node;

    std::optional<QRectF> frame() const
    {
        const auto position = attributes.value(positionAttribute).point();
        const auto size = attributes.value(sizeAttribute).size();
        if (!position || !size)
            return std::nullopt;
        return QRectF(*position, *size);
    }

    // The fixture's fields as attributes; the named fields first, so that `attributes` can
    // override them with values of other kinds.
    void take(FakeElement spec)
    {
        if (!spec.role.isEmpty())
            attributes.insert(roleAttribute, spec.role);
        if (!spec.subrole.isEmpty())
            attributes.insert(QString(ax::attribute::subrole), spec.subrole);
        if (spec.title)
            attributes.insert(QString(ax::attribute::title), *spec.title);
        if (spec.description)
            attributes.insert(QString(ax::attribute::description), *spec.description);
        if (!spec.value.isAbsent())
            attributes.insert(valueAttribute, spec.value);
        if (spec.frame) {
            attributes.insert(positionAttribute, spec.frame->topLeft());
            attributes.insert(sizeAttribute, spec.frame->size());
        }
        for (auto it = spec.attributes.cbegin(); it != spec.attributes.cend(); ++it) {
            if (it.value().isAbsent())
                attributes.remove(it.key());
            else
                attributes.insert(it.key(), it.value());
        }
        links = std::move(spec.links);
        listLinks = std::move(spec.listLinks);
        settable = std::move(spec.settable);
        actions = std::move(spec.actions);
        characterWidth = spec.characterWidth;
    }

    void removeSubtree()
    {
        removed = true;
        for (Entry* child : children)
            child->removeSubtree();
    }
};

FakeAccessibility::FakeAccessibility() = default;
FakeAccessibility::~FakeAccessibility() = default;

// --- building -----------------------------------------------------------------------------

AXElement FakeAccessibility::addApplication(qint32 pid, FakeElement app)
{
    std::lock_guard lock(m_mutex);
    Entry* entry = nullptr;
    if (auto found = m_applications.find(pid); found != m_applications.end()) {
        entry = found->second;
        for (Entry* child : entry->children)
            child->removeSubtree();
        const std::shared_ptr<const Node> node = entry->node;
        *entry = Entry{};
        entry->node = node;
    } else {
        m_entries.push_back(std::make_unique<Entry>());
        entry = m_entries.back().get();
        entry->node = std::make_shared<Node>(this, entry);
        m_applications[pid] = entry;
    }
    entry->pid = pid;
    entry->application = true;
    app.role = applicationRole;
    app.frame.reset();
    std::vector<FakeElement> children = std::move(app.children);
    const QString id = app.id;
    entry->take(std::move(app));
    if (!id.isEmpty())
        m_ids.insert(id, entry);
    for (FakeElement& child : children)
        build(pid, entry, std::move(child));
    return handle(*entry);
}

AXElement FakeAccessibility::add(const AXElement& parent, FakeElement element)
{
    std::lock_guard lock(m_mutex);
    Entry* parentEntry = entry(parent);
    if (!parentEntry)
        return {};
    return build(parentEntry->pid, parentEntry, std::move(element));
}

AXElement FakeAccessibility::build(qint32 pid, Entry* parent, FakeElement spec)
{
    m_entries.push_back(std::make_unique<Entry>());
    Entry* entry = m_entries.back().get();
    entry->node = std::make_shared<Node>(this, entry);
    entry->pid = pid;
    entry->parent = parent;
    parent->children.push_back(entry);

    std::vector<FakeElement> children = std::move(spec.children);
    if (!spec.id.isEmpty())
        m_ids.insert(spec.id, entry);
    entry->take(std::move(spec));

    for (FakeElement& child : children)
        build(pid, entry, std::move(child));
    return handle(*entry);
}

AXElement FakeAccessibility::element(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    const Entry* found = m_ids.value(id);
    return found ? handle(*found) : AXElement();
}

AXElement FakeAccessibility::handle(const Entry& entry) const { return AXElement(entry.node); }

FakeAccessibility::Entry* FakeAccessibility::entry(const AXElement& element) const
{
    const Node* node = element.nodeAs<Node>();
    if (!node || node->owner != this)
        return nullptr;
    return node->entry;
}

// --- changing and breaking ----------------------------------------------------------------

void FakeAccessibility::setAttribute(const AXElement& element, const QString& attribute, AXValue value)
{
    std::lock_guard lock(m_mutex);
    if (Entry* e = entry(element)) {
        e->links.remove(attribute);
        e->listLinks.remove(attribute);
        if (value.isAbsent())
            e->attributes.remove(attribute);
        else
            e->attributes.insert(attribute, std::move(value));
    }
}

void FakeAccessibility::link(const AXElement& element, const QString& attribute, const AXElement& target)
{
    setAttribute(element, attribute, AXValue(target));
}

void FakeAccessibility::setActions(const AXElement& element, QStringList actions)
{
    std::lock_guard lock(m_mutex);
    if (Entry* e = entry(element))
        e->actions = std::move(actions);
}

void FakeAccessibility::onSet(const AXElement& element, const QString& attribute, SetEffect effect)
{
    std::lock_guard lock(m_mutex);
    if (Entry* e = entry(element)) {
        if (!e->settable.contains(attribute))
            e->settable.append(attribute);
        e->setEffects.insert(attribute, std::move(effect));
    }
}

void FakeAccessibility::onAction(const AXElement& element, const QString& action, ActionEffect effect)
{
    std::lock_guard lock(m_mutex);
    if (Entry* e = entry(element)) {
        if (!e->actions.contains(action))
            e->actions.append(action);
        e->actionEffects.insert(action, std::move(effect));
    }
}

void FakeAccessibility::failAttribute(const AXElement& element, const QString& attribute, AXError error)
{
    std::lock_guard lock(m_mutex);
    if (Entry* e = entry(element)) {
        if (error == AXError::success)
            e->failingAttributes.remove(attribute);
        else
            e->failingAttributes.insert(attribute, error);
    }
}

void FakeAccessibility::failElement(const AXElement& element, AXError error)
{
    std::lock_guard lock(m_mutex);
    if (Entry* e = entry(element)) {
        if (error == AXError::success)
            e->failure.reset();
        else
            e->failure = error;
    }
}

void FakeAccessibility::failMethod(Method method, AXError error)
{
    std::lock_guard lock(m_mutex);
    if (error == AXError::success)
        m_failingMethods.erase(method);
    else
        m_failingMethods[method] = error;
}

void FakeAccessibility::remove(const AXElement& element)
{
    std::lock_guard lock(m_mutex);
    Entry* e = entry(element);
    if (!e)
        return;
    if (e->parent)
        std::erase(e->parent->children, e);
    e->removeSubtree();
}

void FakeAccessibility::setElementAtPosition(std::function<AXResult<AXElement>(QPointF)> hitTest)
{
    std::lock_guard lock(m_mutex);
    m_hitTest = std::move(hitTest);
}

void FakeAccessibility::setTrusted(bool trusted)
{
    std::lock_guard lock(m_mutex);
    m_trusted = trusted;
}

void FakeAccessibility::setTrustGrantedOnRequest(bool granted)
{
    std::lock_guard lock(m_mutex);
    m_trustGrantedOnRequest = granted;
}

// --- observing ----------------------------------------------------------------------------

int FakeAccessibility::calls(Method method) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_calls.find(method);
    return found == m_calls.end() ? 0 : found->second;
}

int FakeAccessibility::callsOn(const AXElement& element) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_callsOn.find(entry(element));
    return found == m_callsOn.end() ? 0 : found->second;
}

int FakeAccessibility::totalCalls() const
{
    std::lock_guard lock(m_mutex);
    int total = 0;
    for (const auto& [method, count] : m_calls)
        total += count;
    return total;
}

void FakeAccessibility::resetCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    m_callsOn.clear();
}

QList<FakeAccessibility::Write> FakeAccessibility::writes() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

QList<FakeAccessibility::Performed> FakeAccessibility::performed() const
{
    std::lock_guard lock(m_mutex);
    return m_performed;
}

std::optional<std::chrono::milliseconds> FakeAccessibility::messagingTimeout(qint32 pid) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_timeouts.find(pid);
    if (found == m_timeouts.end())
        return std::nullopt;
    return found->second;
}

int FakeAccessibility::trustRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_trustRequests;
}

// --- Accessibility ------------------------------------------------------------------------

AXResult<FakeAccessibility::Entry*> FakeAccessibility::begin(Method method, const AXElement& element)
{
    ++m_calls[method];
    Entry* e = entry(element);
    if (!e)
        return AXResult<Entry*>::failure(AXError::illegalArgument);
    ++m_callsOn[e];
    if (const auto failing = m_failingMethods.find(method); failing != m_failingMethods.end())
        return AXResult<Entry*>::failure(failing->second);
    if (e->removed)
        return AXResult<Entry*>::failure(AXError::invalidElement);
    if (e->failure)
        return AXResult<Entry*>::failure(*e->failure);
    return AXResult<Entry*>::success(e);
}

AXResult<AXValue> FakeAccessibility::read(const Entry& e, const QString& attribute) const
{
    if (const auto failing = e.failingAttributes.find(attribute); failing != e.failingAttributes.end())
        return AXResult<AXValue>::failure(failing.value());
    if (const auto found = e.attributes.find(attribute); found != e.attributes.end())
        return AXResult<AXValue>::success(found.value());
    if (const auto found = e.links.find(attribute); found != e.links.end()) {
        const Entry* target = m_ids.value(found.value());
        if (!target || target->removed)
            return AXResult<AXValue>::failure(AXError::noValue);
        return AXResult<AXValue>::success(handle(*target));
    }
    if (const auto found = e.listLinks.find(attribute); found != e.listLinks.end()) {
        QList<AXElement> targets;
        for (const QString& id : found.value()) {
            if (const Entry* target = m_ids.value(id); target && !target->removed)
                targets.append(handle(*target));
        }
        return AXResult<AXValue>::success(targets);
    }
    if (attribute == childrenAttribute) {
        QList<AXElement> children;
        for (const Entry* child : e.children)
            children.append(handle(*child));
        return AXResult<AXValue>::success(children);
    }
    if (attribute == parentAttribute && e.parent)
        return AXResult<AXValue>::success(handle(*e.parent));
    if (attribute == windowsAttribute && e.application) {
        QList<AXElement> windows;
        for (const Entry* child : e.children) {
            if (child->attributes.value(roleAttribute).string() == windowRole)
                windows.append(handle(*child));
        }
        return AXResult<AXValue>::success(windows);
    }
    return AXResult<AXValue>::failure(AXError::attributeUnsupported);
}

QStringList FakeAccessibility::names(const Entry& e) const
{
    QStringList names{childrenAttribute};
    if (e.parent)
        names.append(parentAttribute);
    if (e.application)
        names.append(windowsAttribute);
    QStringList own = e.attributes.keys() + e.links.keys() + e.listLinks.keys();
    std::sort(own.begin(), own.end());
    for (const QString& name : own) {
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

AXElement FakeAccessibility::application(qint32 pid)
{
    std::lock_guard lock(m_mutex);
    ++m_calls[Method::application];
    if (const auto found = m_applications.find(pid); found != m_applications.end())
        return handle(*found->second);
    // No such application yet: a handle whose requests fail until one is added with this pid.
    m_entries.push_back(std::make_unique<Entry>());
    Entry* e = m_entries.back().get();
    e->node = std::make_shared<Node>(this, e);
    e->pid = pid;
    e->application = true;
    e->removed = true;
    m_applications[pid] = e;
    return handle(*e);
}

AXResult<AXValue> FakeAccessibility::copyAttributeValue(const AXElement& element, const QString& attribute,
                                                         AXReadHint)
{
    std::lock_guard lock(m_mutex);
    const auto e = begin(Method::copyAttributeValue, element);
    if (!e.ok())
        return AXResult<AXValue>::failure(e.error);
    return read(*e.value, attribute);
}

AXResult<QList<AXValue>> FakeAccessibility::copyMultipleAttributeValues(const AXElement& element,
                                                                        const QStringList& attributes, AXReadHint)
{
    std::lock_guard lock(m_mutex);
    const auto e = begin(Method::copyMultipleAttributeValues, element);
    if (!e.ok())
        return AXResult<QList<AXValue>>::failure(e.error);
    QList<AXValue> values;
    values.reserve(attributes.size());
    for (const QString& attribute : attributes) {
        const AXResult<AXValue> value = read(*e.value, attribute);
        values.append(value.ok() ? value.value : AXValue::failed(value.error));
    }
    return AXResult<QList<AXValue>>::success(values);
}

AXResult<QStringList> FakeAccessibility::copyAttributeNames(const AXElement& element)
{
    std::lock_guard lock(m_mutex);
    const auto e = begin(Method::copyAttributeNames, element);
    if (!e.ok())
        return AXResult<QStringList>::failure(e.error);
    return AXResult<QStringList>::success(names(*e.value));
}

AXResult<bool> FakeAccessibility::isAttributeSettable(const AXElement& element, const QString& attribute)
{
    std::lock_guard lock(m_mutex);
    const auto e = begin(Method::isAttributeSettable, element);
    if (!e.ok())
        return AXResult<bool>::failure(e.error);
    if (e.value->settable.contains(attribute))
        return AXResult<bool>::success(true);
    if (names(*e.value).contains(attribute))
        return AXResult<bool>::success(false);
    return AXResult<bool>::failure(AXError::attributeUnsupported);
}

AXError FakeAccessibility::setAttributeValue(const AXElement& element, const QString& attribute,
                                             const AXValue& value)
{
    std::lock_guard lock(m_mutex);
    const auto e = begin(Method::setAttributeValue, element);
    AXError result = e.error;
    if (e.ok()) {
        Entry& target = *e.value;
        if (!target.settable.contains(attribute))
            result = AXError::attributeUnsupported;
        else if (value.isAbsent() || value.isError())
            result = AXError::illegalArgument;
        else if (const auto effect = target.setEffects.find(attribute); effect != target.setEffects.end())
            result = effect.value()(*this, element, value);
        else {
            target.links.remove(attribute);
            target.listLinks.remove(attribute);
            target.attributes.insert(attribute, value);
            result = AXError::success;
        }
    }
    m_writes.append({element, attribute, value, result});
    return result;
}

AXResult<QStringList> FakeAccessibility::copyActionNames(const AXElement& element)
{
    std::lock_guard lock(m_mutex);
    const auto e = begin(Method::copyActionNames, element);
    if (!e.ok())
        return AXResult<QStringList>::failure(e.error);
    return AXResult<QStringList>::success(e.value->actions);
}

AXError FakeAccessibility::performAction(const AXElement& element, const QString& action)
{
    std::lock_guard lock(m_mutex);
    const auto e = begin(Method::performAction, element);
    AXError result = e.error;
    if (e.ok()) {
        Entry& target = *e.value;
        if (!target.actions.contains(action))
            result = AXError::actionUnsupported;
        else if (const auto effect = target.actionEffects.find(action); effect != target.actionEffects.end())
            result = effect.value()(*this, element);
        else
            result = AXError::success;
    }
    m_performed.append({element, action, result});
    return result;
}

AXResult<AXValue> FakeAccessibility::copyParameterizedAttributeValue(const AXElement& element,
                                                                     const QString& attribute,
                                                                     const AXValue& parameter)
{
    std::lock_guard lock(m_mutex);
    const auto e = begin(Method::copyParameterizedAttributeValue, element);
    if (!e.ok())
        return AXResult<AXValue>::failure(e.error);
    const Entry& target = *e.value;
    if (const auto failing = target.failingAttributes.find(attribute); failing != target.failingAttributes.end())
        return AXResult<AXValue>::failure(failing.value());
    if (attribute != boundsForRange || !target.characterWidth)
        return AXResult<AXValue>::failure(AXError::parameterizedAttributeUnsupported);
    const auto range = parameter.range();
    const qsizetype length = target.attributes.value(valueAttribute).string().value_or(QString()).size();
    if (!range || range->location < 0 || range->length < 0 || range->location + range->length > length)
        return AXResult<AXValue>::failure(AXError::illegalArgument);
    const auto frame = target.frame();
    if (!frame)
        return AXResult<AXValue>::failure(AXError::noValue);
    const double width = *target.characterWidth;
    return AXResult<AXValue>::success(
        QRectF(frame->x() + double(range->location) * width, frame->y(), double(range->length) * width,
               frame->height()));
}

AXResult<AXElement> FakeAccessibility::hitTest(const Entry& e, QPointF point) const
{
    const auto frame = e.frame();
    if (!e.application && (!frame || !holds(*frame, point)))
        return AXResult<AXElement>::failure(AXError::noValue);
    for (const Entry* child : e.children) {
        const AXResult<AXElement> found = hitTest(*child, point);
        if (found.ok())
            return found;
    }
    if (e.application)
        return AXResult<AXElement>::failure(AXError::noValue);
    return AXResult<AXElement>::success(handle(e));
}

AXResult<AXElement> FakeAccessibility::elementAtPosition(QPointF point)
{
    std::lock_guard lock(m_mutex);
    ++m_calls[Method::elementAtPosition];
    if (const auto failing = m_failingMethods.find(Method::elementAtPosition); failing != m_failingMethods.end())
        return AXResult<AXElement>::failure(failing->second);
    if (m_hitTest)
        return m_hitTest(point);
    for (const auto& e : m_entries) {
        if (!e->application || e->removed || e->failure)
            continue;
        const AXResult<AXElement> found = hitTest(*e, point);
        if (found.ok())
            return found;
    }
    return AXResult<AXElement>::failure(AXError::noValue);
}

AXResult<qint32> FakeAccessibility::pid(const AXElement& element)
{
    std::lock_guard lock(m_mutex);
    const auto e = begin(Method::pid, element);
    if (!e.ok())
        return AXResult<qint32>::failure(e.error);
    return AXResult<qint32>::success(e.value->pid);
}

AXError FakeAccessibility::setMessagingTimeout(const AXElement& element, std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_mutex);
    ++m_calls[Method::setMessagingTimeout];
    const Entry* e = entry(element);
    if (!e)
        return AXError::illegalArgument;
    ++m_callsOn[e];
    m_timeouts[e->pid] = timeout;
    return AXError::success;
}

bool FakeAccessibility::isProcessTrusted()
{
    std::lock_guard lock(m_mutex);
    ++m_calls[Method::isProcessTrusted];
    return m_trusted;
}

bool FakeAccessibility::requestTrust()
{
    std::lock_guard lock(m_mutex);
    ++m_calls[Method::requestTrust];
    ++m_trustRequests;
    const bool wasTrusted = m_trusted;
    if (m_trustGrantedOnRequest)
        m_trusted = true;
    return wasTrusted;
}

} // namespace kavo::test
