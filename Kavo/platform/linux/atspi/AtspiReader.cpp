#include "Kavo/platform/linux/atspi/AtspiReader.h"

#include <algorithm>
#include <cstring>

namespace kavo::atspi {

namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr int memoLimit = 200000;
constexpr auto recentActionsLifetime = std::chrono::seconds(2);
constexpr auto recentChildrenLifetime = std::chrono::seconds(2);
constexpr int recentChildrenLimit = 20000;
constexpr auto applicationListingLifetime = std::chrono::seconds(1);

unsigned interfaceBit(const char* name)
{
    static const std::pair<const char*, unsigned> known[] = {
        {"org.a11y.atspi.Component", componentInterface}, {"org.a11y.atspi.Text", textInterface},
        {"org.a11y.atspi.EditableText", editableTextInterface}, {"org.a11y.atspi.Value", valueInterface},
        {"org.a11y.atspi.Action", actionInterface}, {"org.a11y.atspi.Selection", selectionInterface},
        {"org.a11y.atspi.Table", tableInterface},
    };
    for (const auto& [interface, bit] : known)
        if (std::strcmp(interface, name) == 0)
            return bit;
    return 0;
}

bool isContainerRole(Role role)
{
    return role == Role::filler || role == Role::panel;
}

// Collects the calls of one round and hands back their replies by index.
class Round {
public:
    int add(BusCall call)
    {
        m_calls.push_back(std::move(call));
        return int(m_calls.size()) - 1;
    }
    bool empty() const { return m_calls.empty(); }
    int size() const { return int(m_calls.size()); }
    void send(AtspiBus& bus)
    {
        m_replies = bus.callAll(std::move(m_calls));
        m_calls.clear();
    }
    const BusReply& operator[](int index) const { return m_replies[std::size_t(index)]; }

private:
    std::vector<BusCall> m_calls;
    std::vector<BusReply> m_replies;
};

BusCall makeCall(const QByteArray& bus, const QByteArray& path, const char* interface, const char* method,
                 GVariant* parameters = nullptr)
{
    return BusCall {bus, path, interface, method, parameters};
}

BusCall propertyCall(const QByteArray& bus, const QByteArray& path, const char* interface, const char* property)
{
    return makeCall(bus, path, propertiesInterface, "Get", g_variant_new("(ss)", interface, property));
}

std::optional<Role> parseRole(const BusReply& r)
{
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(u)")))
        return std::nullopt;
    guint32 role = 0;
    g_variant_get(r.value.get(), "(u)", &role);
    return Role(role);
}

std::optional<States> parseStates(const BusReply& r)
{
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(au)")))
        return std::nullopt;
    GVariant* array = g_variant_get_child_value(r.value.get(), 0);
    gsize count = 0;
    const auto* words = static_cast<const guint32*>(g_variant_get_fixed_array(array, &count, sizeof(guint32)));
    std::uint64_t bits = 0;
    if (count >= 1)
        bits |= words[0];
    if (count >= 2)
        bits |= std::uint64_t(words[1]) << 32;
    g_variant_unref(array);
    return States(bits);
}

std::optional<unsigned> parseInterfaces(const BusReply& r)
{
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(as)")))
        return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(r.value.get(), "(as)", &iter);
    unsigned bits = 0;
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name))
        bits |= interfaceBit(name);
    g_variant_iter_free(iter);
    return bits;
}

std::optional<QList<std::pair<QByteArray, QByteArray>>> parseReferences(const BusReply& r)
{
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(a(so))")))
        return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(r.value.get(), "(a(so))", &iter);
    QList<std::pair<QByteArray, QByteArray>> references;
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &bus, &path))
        references.append({QByteArray(bus), QByteArray(path)});
    g_variant_iter_free(iter);
    return references;
}

QHash<QString, QString> parseAttributes(const BusReply& r)
{
    QHash<QString, QString> attributes;
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(a{ss})")))
        return attributes;
    GVariantIter* iter = nullptr;
    g_variant_get(r.value.get(), "(a{ss})", &iter);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_next(iter, "{&s&s}", &key, &value))
        attributes.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    g_variant_iter_free(iter);
    return attributes;
}

std::optional<QStringList> parseActions(const BusReply& r)
{
    if (!r.ok())
        return r.error == AXError::attributeUnsupported ? std::optional<QStringList>(QStringList()) : std::nullopt;
    if (!g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(a(sss))")))
        return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(r.value.get(), "(a(sss))", &iter);
    QStringList names;
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "(&s&s&s)", &name, nullptr, nullptr))
        names.append(QString::fromUtf8(name));
    g_variant_iter_free(iter);
    return names;
}

// The first target of a relation of this type.
std::optional<std::pair<QByteArray, QByteArray>> relationTarget(const BusReply& r, Relation type)
{
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(a(ua(so)))")))
        return std::nullopt;
    GVariant* relations = g_variant_get_child_value(r.value.get(), 0);
    std::optional<std::pair<QByteArray, QByteArray>> found;
    const gsize count = g_variant_n_children(relations);
    for (gsize i = 0; i < count && !found; ++i) {
        GVariant* relation = g_variant_get_child_value(relations, i);
        guint32 relationType = 0;
        GVariantIter* targets = nullptr;
        g_variant_get(relation, "(ua(so))", &relationType, &targets);
        const gchar* bus = nullptr;
        const gchar* path = nullptr;
        if (relationType == std::uint32_t(type) && g_variant_iter_next(targets, "(&s&o)", &bus, &path))
            found = std::pair {QByteArray(bus), QByteArray(path)};
        g_variant_iter_free(targets);
        g_variant_unref(relation);
    }
    g_variant_unref(relations);
    return found;
}

} // namespace

namespace reply {

std::optional<QString> string(const BusReply& r)
{
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(s)")))
        return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(r.value.get(), "(&s)", &text);
    return QString::fromUtf8(text);
}

namespace {
GVariant* property(const BusReply& r)
{
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(v)")))
        return nullptr;
    GVariant* value = nullptr;
    g_variant_get(r.value.get(), "(v)", &value);
    return value;
}
} // namespace

std::optional<QString> propertyString(const BusReply& r)
{
    GVariant* value = property(r);
    if (!value)
        return std::nullopt;
    std::optional<QString> text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        text = QString::fromUtf8(g_variant_get_string(value, nullptr));
    g_variant_unref(value);
    return text;
}

std::optional<double> propertyDouble(const BusReply& r)
{
    GVariant* value = property(r);
    if (!value)
        return std::nullopt;
    std::optional<double> number;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
        number = g_variant_get_double(value);
    g_variant_unref(value);
    return number;
}

std::optional<qint64> propertyInt(const BusReply& r)
{
    GVariant* value = property(r);
    if (!value)
        return std::nullopt;
    std::optional<qint64> number;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
        number = g_variant_get_int32(value);
    g_variant_unref(value);
    return number;
}

std::optional<bool> boolean(const BusReply& r)
{
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(b)")))
        return std::nullopt;
    gboolean value = FALSE;
    g_variant_get(r.value.get(), "(b)", &value);
    return value != FALSE;
}

std::optional<qint64> integer(const BusReply& r)
{
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(i)")))
        return std::nullopt;
    gint32 value = 0;
    g_variant_get(r.value.get(), "(i)", &value);
    return value;
}

std::optional<QRect> rect(const BusReply& r)
{
    if (!r.ok())
        return std::nullopt;
    gint32 x = 0, y = 0, width = 0, height = 0;
    if (g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("((iiii))")))
        g_variant_get(r.value.get(), "((iiii))", &x, &y, &width, &height);
    else if (g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(iiii)")))
        g_variant_get(r.value.get(), "(iiii)", &x, &y, &width, &height);
    else
        return std::nullopt;
    return QRect(x, y, width, height);
}

std::optional<std::pair<QByteArray, QByteArray>> reference(const BusReply& r)
{
    if (!r.ok())
        return std::nullopt;
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    GVariant* value = r.value.get();
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("((so))"))) {
        g_variant_get(value, "((&s&o))", &bus, &path);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE("(v)"))) {
        GVariant* inner = nullptr;
        g_variant_get(value, "(v)", &inner);
        std::optional<std::pair<QByteArray, QByteArray>> result;
        if (g_variant_is_of_type(inner, G_VARIANT_TYPE("(so)"))) {
            g_variant_get(inner, "(&s&o)", &bus, &path);
            result = std::pair {QByteArray(bus), QByteArray(path)};
        }
        g_variant_unref(inner);
        return result;
    } else {
        return std::nullopt;
    }
    return std::pair {QByteArray(bus), QByteArray(path)};
}

} // namespace reply

AtspiReader::AtspiReader(AtspiBus& bus) : m_bus(bus) {}

AXResult<AtspiReader::Target> AtspiReader::target(const AXElement& element)
{
    if (element.isNull())
        return AXResult<Target>::failure(AXError::illegalArgument);
    const auto* node = element.nodeAs<AtspiNode>();
    if (!node)
        return AXResult<Target>::failure(AXError::illegalArgument);
    Target t;
    t.path = node->path();
    t.pid = node->pid();
    t.place = node->place();
    t.placeKnown = node->isApplication() || node->place().parentRole != Role::invalid || node->place().topLevel;
    t.bus = node->bus();
    if (t.bus.isEmpty()) {
        t.bus = applicationBus(node->pid());
        if (t.bus.isEmpty())
            return AXResult<Target>::failure(m_bus.connection() ? AXError::invalidElement : AXError::cannotComplete);
    }
    if (t.pid == 0)
        t.pid = pidOf(t.bus);
    return AXResult<Target>::success(t);
}

QList<QByteArray> AtspiReader::applications()
{
    const BusReply r = m_bus.call(makeCall("org.a11y.atspi.Registry", AtspiNode::rootPath(), accessibleInterface, "GetChildren"));
    QList<QByteArray> buses;
    if (const auto references = parseReferences(r))
        for (const auto& [bus, path] : *references)
            buses.append(bus);
    return buses;
}

qint32 AtspiReader::pidOf(const QByteArray& bus)
{
    if (const auto found = m_pids.constFind(bus); found != m_pids.constEnd())
        return *found;
    const BusReply r = m_bus.call(makeCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "GetConnectionUnixProcessID", g_variant_new("(s)", bus.constData())));
    if (!r.ok() || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(u)")))
        return 0;
    guint32 pid = 0;
    g_variant_get(r.value.get(), "(u)", &pid);
    m_pids.insert(bus, qint32(pid));
    return qint32(pid);
}

QByteArray AtspiReader::applicationBus(qint32 pid)
{
    if (pid <= 0)
        return {};
    // Within a moment of the registry listing it, an application is taken to be there still: its
    // requests come in bursts, and a name that has gone since fails every call anyway.
    const auto now = std::chrono::steady_clock::now();
    const auto cached = m_applicationBus.constFind(pid);
    if (cached != m_applicationBus.constEnd() && now - cached->listed <= applicationListingLifetime)
        return cached->bus;
    const QList<QByteArray> buses = applications();
    if (cached != m_applicationBus.constEnd() && buses.contains(cached->bus)) {
        m_applicationBus[pid].listed = now;
        return cached->bus;
    }
    // Ask for the pids of all applications at once.
    Round round;
    QList<QByteArray> unknown;
    for (const QByteArray& bus : buses)
        if (!m_pids.contains(bus)) {
            unknown.append(bus);
            round.add(makeCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", g_variant_new("(s)", bus.constData())));
        }
    if (!round.empty()) {
        round.send(m_bus);
        for (int i = 0; i < unknown.size(); ++i) {
            const BusReply& r = round[i];
            if (r.ok() && g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(u)"))) {
                guint32 found = 0;
                g_variant_get(r.value.get(), "(u)", &found);
                m_pids.insert(unknown[i], qint32(found));
            }
        }
    }
    for (const QByteArray& bus : buses)
        if (m_pids.value(bus) == pid) {
            m_applicationBus.insert(pid, ApplicationBus {bus, now});
            return bus;
        }
    return {};
}

void AtspiReader::remember(const Target& target, Role role, std::optional<unsigned> interfaces)
{
    if (m_memo.size() > memoLimit)
        m_memo.clear();
    Memo& memo = m_memo[key(target)];
    memo.role = role;
    if (interfaces) {
        memo.interfaces = *interfaces;
        memo.interfacesKnown = true;
    }
}

void AtspiReader::rememberChildren(const Target& target, const QList<std::pair<QByteArray, QByteArray>>& references)
{
    const auto now = std::chrono::steady_clock::now();
    if (m_recentChildren.size() > recentChildrenLimit) {
        m_recentChildren.removeIf([&](const auto& entry) { return now - entry.value().at > recentChildrenLifetime; });
        if (m_recentChildren.size() > recentChildrenLimit)
            m_recentChildren.clear();
    }
    m_recentChildren.insert(key(target), RecentChildren {references, now});
}

AXElement AtspiReader::elementFor(const Target& parent, const ElementFacts& parentFacts, const QByteArray& bus,
                                  const QByteArray& path) const
{
    AtspiNode::Place place;
    place.parentRole = parent.isApplication() ? Role::application : parentFacts.facts.role;
    place.topLevel = parent.isApplication();
    place.insideClosedPopup = parent.place.insideClosedPopup || AtspiMapping::closesChildren(parentFacts.facts);
    return AtspiNode::element(bus, path, parent.pid, place);
}

AXElement AtspiReader::looseElement(const QByteArray& bus, const QByteArray& path, qint32 pid) const
{
    // Its place is learnt when it is read (the parent is asked for then).
    return AtspiNode::element(bus, path, pid);
}

AXResult<ElementFacts> AtspiReader::read(const Target& target, const Needs& needs)
{
    return std::move(readMany({target}, needs).front());
}

std::vector<AXResult<ElementFacts>> AtspiReader::readMany(const std::vector<Target>& targets, const Needs& needs)
{
    struct Work {
        const Target* target = nullptr;
        ElementFacts out;
        bool roleKnown = false;
        bool interfacesKnown = false;
        int role = -1, interfaces = -1, states = -1, name = -1, description = -1, children = -1, extents = -1,
            attributes = -1, relations = -1, actions = -1, parent = -1;
        int text = -1, current = -1, minimum = -1, maximum = -1;
        bool valueInFirst = false;
        std::vector<int> calls; // this element's calls of round one
        AXError failure = AXError::success;
        QList<std::pair<QByteArray, QByteArray>> childReferences;
        std::optional<std::pair<QByteArray, QByteArray>> parentReference;
        std::optional<std::pair<QByteArray, QByteArray>> helpTarget;
    };
    std::vector<Work> works(targets.size());

    const bool wantsStates = needs.role || needs.states || needs.value;
    const bool wantsName = needs.name || needs.value;
    const bool wantsChildren = needs.children || needs.role;
    const bool wantsAttributes = needs.role || needs.attributes;

    const auto addValueCalls = [](Round& round, Work& w) {
        const Target& t = *w.target;
        const Role role = w.out.facts.role;
        if (AtspiMapping::valueFromText(role) && (w.out.interfaces & textInterface))
            w.text = round.add(makeCall(t.bus, t.path, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1)));
        if (AtspiMapping::valueFromRange(role) && (w.out.interfaces & valueInterface)) {
            w.current = round.add(propertyCall(t.bus, t.path, "org.a11y.atspi.Value", "CurrentValue"));
            w.minimum = round.add(propertyCall(t.bus, t.path, "org.a11y.atspi.Value", "MinimumValue"));
            w.maximum = round.add(propertyCall(t.bus, t.path, "org.a11y.atspi.Value", "MaximumValue"));
        }
    };

    // Round one: everything that depends on nothing else.
    Round first;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Work& w = works[i];
        const int firstCall = first.size();
        const Target& t = targets[i];
        w.target = &t;
        w.out.facts.topLevel = t.place.topLevel;
        w.out.facts.parentRole = t.place.parentRole;
        std::optional<QHash<QString, QString>> remembered;
        if (t.isApplication()) {
            w.out.facts.role = Role::application;
            w.roleKnown = true;
        } else if (const auto memo = m_memo.constFind(key(t)); memo != m_memo.constEnd()) {
            w.out.facts.role = memo->role;
            w.roleKnown = true;
            w.interfacesKnown = memo->interfacesKnown;
            w.out.interfaces = memo->interfaces;
            remembered = memo->attributes;
        }
        // Once the role is known, only ask what can matter for it.
        const Role role = w.out.facts.role;
        const bool attributesMatter = !w.roleKnown || AtspiMapping::attributesMatter(role);
        const bool helpMatters = !w.roleKnown || AtspiMapping::mayHaveHelp(role);
        // The outline walk asks for an element's actions only where its role word depends on
        // them, which for these roles it never does: fetching them would be a call for nothing.
        static const Role decided[] = {Role::pushButton,    Role::checkBox,      Role::radioButton, Role::toggleButton,
                                       Role::pageTab,       Role::menuItem,      Role::checkMenuItem,
                                       Role::radioMenuItem, Role::slider,        Role::comboBox,    Role::passwordText,
                                       Role::spinButton,    Role::entry,         Role::link};
        const bool wordDecided =
            w.roleKnown && std::find(std::begin(decided), std::end(decided), role) != std::end(decided);
        const bool actionsMatter = !wordDecided && (!w.interfacesKnown || (w.out.interfaces & actionInterface));
        if (!w.roleKnown)
            w.role = first.add(makeCall(t.bus, t.path, accessibleInterface, "GetRole"));
        if (!w.interfacesKnown && !t.isApplication())
            w.interfaces = first.add(makeCall(t.bus, t.path, accessibleInterface, "GetInterfaces"));
        if (wantsStates || !w.roleKnown)
            w.states = first.add(makeCall(t.bus, t.path, accessibleInterface, "GetState"));
        if (wantsName)
            w.name = first.add(propertyCall(t.bus, t.path, accessibleInterface, "Name"));
        if (needs.description)
            w.description = first.add(propertyCall(t.bus, t.path, accessibleInterface, "Description"));
        const auto recent = needs.recentChildren ? m_recentChildren.constFind(key(t)) : m_recentChildren.constEnd();
        if (wantsChildren && recent != m_recentChildren.constEnd()
            && std::chrono::steady_clock::now() - recent->at <= recentChildrenLifetime)
            w.childReferences = recent->references;
        else if (wantsChildren)
            w.children = first.add(makeCall(t.bus, t.path, accessibleInterface, "GetChildren"));
        if (needs.extents && !t.isApplication())
            w.extents = first.add(makeCall(t.bus, t.path, "org.a11y.atspi.Component", "GetExtents",
                                           g_variant_new("(u)", screenCoordinates)));
        // For the role, the attributes as an earlier read found them will do (an object keeps
        // its role); asked for themselves, they are read again.
        if (wantsAttributes && attributesMatter && !t.isApplication() && !needs.attributes && remembered)
            w.out.facts.attributes = *remembered;
        else if (wantsAttributes && attributesMatter && !t.isApplication())
            w.attributes = first.add(makeCall(t.bus, t.path, accessibleInterface, "GetAttributes"));
        if (needs.help && helpMatters && !t.isApplication())
            w.relations = first.add(makeCall(t.bus, t.path, accessibleInterface, "GetRelationSet"));
        if (needs.actions && !actionsMatter)
            w.out.actions = QStringList();
        else if (needs.actions && !t.isApplication())
            w.actions = first.add(makeCall(t.bus, t.path, "org.a11y.atspi.Action", "GetActions"));
        if (needs.role && !t.placeKnown)
            w.parent = first.add(propertyCall(t.bus, t.path, accessibleInterface, "Parent"));
        if (needs.value && w.roleKnown && w.interfacesKnown) {
            addValueCalls(first, w);
            w.valueInFirst = true;
        }
        for (int call = firstCall; call < first.size(); ++call)
            w.calls.push_back(call);
    }
    first.send(m_bus);

    for (Work& w : works) {
        // An element that cannot tell its state cannot be asked at all; one whose object or
        // application is gone fails every call.
        const int essential = w.states >= 0 ? w.states : w.role;
        if (essential >= 0 && !first[essential].ok()) {
            w.failure = first[essential].error == AXError::attributeUnsupported ? AXError::invalidElement
                                                                                 : first[essential].error;
            continue;
        }
        bool answered = false;
        for (int index : w.calls) {
            if (first[index].error == AXError::invalidElement)
                w.failure = AXError::invalidElement;
            answered = answered || first[index].error != AXError::cannotComplete;
        }
        if (!answered && !w.calls.empty())
            w.failure = AXError::cannotComplete;
        if (w.failure != AXError::success)
            continue;
        if (w.role >= 0) {
            if (const auto role = parseRole(first[w.role]))
                w.out.facts.role = *role;
        }
        if (w.interfaces >= 0)
            w.out.interfaces = parseInterfaces(first[w.interfaces]).value_or(0);
        if ((w.role >= 0 || w.interfaces >= 0) && !w.target->isApplication() && (w.role < 0 || first[w.role].ok()))
            remember(*w.target, w.out.facts.role,
                     w.interfaces >= 0 && first[w.interfaces].ok() ? std::optional<unsigned>(w.out.interfaces) : std::nullopt);
        if (w.states >= 0)
            w.out.facts.states = parseStates(first[w.states]).value_or(States());
        if (w.name >= 0)
            w.out.facts.name = reply::propertyString(first[w.name]);
        if (w.description >= 0)
            w.out.facts.description = reply::propertyString(first[w.description]);
        if (w.children >= 0)
            if (const auto references = parseReferences(first[w.children])) {
                w.childReferences = *references;
                rememberChildren(*w.target, *references);
            }
        if (w.extents >= 0)
            w.out.extents = reply::rect(first[w.extents]);
        if (w.attributes >= 0) {
            w.out.facts.attributes = parseAttributes(first[w.attributes]);
            if (first[w.attributes].ok() && !w.target->isApplication())
                if (const auto memo = m_memo.find(key(*w.target)); memo != m_memo.end())
                    memo->attributes = w.out.facts.attributes;
        }
        if (w.relations >= 0)
            w.helpTarget = relationTarget(first[w.relations], Relation::describedBy);
        if (w.actions >= 0) {
            w.out.actions = parseActions(first[w.actions]);
            if (w.out.actions) {
                m_recentActions.emplace_back(key(*w.target), RecentActions {*w.out.actions, std::chrono::steady_clock::now()});
                // Enough for every element of the batch: the walk asks for them right after it.
                if (m_recentActions.size() > std::max<std::size_t>(32, targets.size()))
                    m_recentActions.pop_front();
            }
        }
        if (w.parent >= 0) {
            w.parentReference = reply::reference(first[w.parent]);
            if (w.parentReference && w.parentReference->second == AtspiNode::rootPath()) {
                w.out.facts.topLevel = true;
                w.out.facts.parentRole = Role::application;
            }
        }
    }

    // Round two: what depends on the role and the children of round one.
    Round second;
    struct ChildProbe {
        Work* work = nullptr;
        int index = 0;
        int role = -1, states = -1, children = -1;
        Role knownRole = Role::invalid;
        std::optional<std::pair<QByteArray, QByteArray>> onlyChild;
        int onlyChildRole = -1;
    };
    std::vector<ChildProbe> probes;
    std::vector<std::pair<Work*, int>> helpNames;
    std::vector<std::pair<Work*, int>> parentProbes;
    for (Work& w : works) {
        if (w.failure != AXError::success)
            continue;
        if (needs.value && !w.valueInFirst)
            addValueCalls(second, w);
        if (needs.role && AtspiMapping::needsChildren(w.out.facts.role, int(w.childReferences.size()))) {
            const auto memo = m_memo.constFind(key(*w.target));
            if (memo != m_memo.constEnd() && memo->children && memo->children->size() == w.childReferences.size()) {
                w.out.facts.children = memo->children;
                continue;
            }
            for (int c = 0; c < w.childReferences.size(); ++c) {
                const auto& [bus, path] = w.childReferences[c];
                ChildProbe probe;
                probe.work = &w;
                probe.index = c;
                const Target child = Target::at(bus, path);
                if (const auto memo = m_memo.constFind(key(child)); memo != m_memo.constEnd())
                    probe.knownRole = memo->role;
                else
                    probe.role = second.add(makeCall(bus, path, accessibleInterface, "GetRole"));
                // The states tell an editable combo box; the children a scroll bar's holder.
                if (w.out.facts.role == Role::comboBox)
                    probe.states = second.add(makeCall(bus, path, accessibleInterface, "GetState"));
                else
                    probe.children = second.add(makeCall(bus, path, accessibleInterface, "GetChildren"));
                probes.push_back(probe);
            }
        }
        if (w.helpTarget)
            helpNames.emplace_back(&w, second.add(propertyCall(w.helpTarget->first, w.helpTarget->second,
                                                                accessibleInterface, "Name")));
        if (w.parentReference && !w.out.facts.topLevel && AtspiMapping::needsParentRole(w.out.facts.role)) {
            const auto& [bus, path] = *w.parentReference;
            parentProbes.emplace_back(&w, second.add(makeCall(bus, path, accessibleInterface, "GetRole")));
        }
    }
    if (!second.empty())
        second.send(m_bus);

    // Round three: the roles of the only children of the probed children (a scroll bar in its
    // holder).
    Round third;
    for (ChildProbe& probe : probes) {
        if (probe.role >= 0)
            if (const auto role = parseRole(second[probe.role])) {
                probe.knownRole = *role;
                remember(Target::at(probe.work->childReferences[probe.index].first,
                                    probe.work->childReferences[probe.index].second),
                         *role, std::nullopt);
            }
        if (probe.children < 0)
            continue;
        const auto grandchildren = parseReferences(second[probe.children]);
        if (isContainerRole(probe.knownRole) && grandchildren && grandchildren->size() == 1) {
            probe.onlyChild = grandchildren->front();
            const Target grandchild = Target::at(probe.onlyChild->first, probe.onlyChild->second);
            if (const auto memo = m_memo.constFind(key(grandchild)); memo == m_memo.constEnd())
                probe.onlyChildRole = third.add(makeCall(grandchild.bus, grandchild.path, accessibleInterface, "GetRole"));
        }
    }
    if (!third.empty())
        third.send(m_bus);

    for (ChildProbe& probe : probes) {
        ChildFacts child;
        child.role = probe.knownRole;
        if (probe.states >= 0)
            child.states = parseStates(second[probe.states]).value_or(States());
        if (probe.onlyChild) {
            if (probe.onlyChildRole >= 0) {
                child.onlyChildRole = parseRole(third[probe.onlyChildRole]).value_or(Role::invalid);
                remember(Target::at(probe.onlyChild->first, probe.onlyChild->second), child.onlyChildRole, std::nullopt);
            } else
                child.onlyChildRole = m_memo.value(key(Target::at(probe.onlyChild->first, probe.onlyChild->second))).role;
        }
        if (!probe.work->out.facts.children)
            probe.work->out.facts.children = QList<ChildFacts>();
        probe.work->out.facts.children->append(child);
        if (probe.index + 1 == probe.work->childReferences.size())
            m_memo[key(*probe.work->target)].children = probe.work->out.facts.children;
    }
    for (const auto& [w, index] : helpNames)
        w->out.help = reply::propertyString(second[index]);
    for (const auto& [w, roleIndex] : parentProbes)
        w->out.facts.parentRole = parseRole(second[roleIndex]).value_or(Role::invalid);

    std::vector<AXResult<ElementFacts>> results;
    results.reserve(works.size());
    for (Work& w : works) {
        if (w.failure != AXError::success) {
            results.push_back(AXResult<ElementFacts>::failure(w.failure));
            continue;
        }
        const Round& valueRound = w.valueInFirst ? first : second;
        if (w.text >= 0)
            w.out.facts.text = reply::string(valueRound[w.text]);
        if (w.current >= 0) {
            const auto current = reply::propertyDouble(valueRound[w.current]);
            const auto minimum = reply::propertyDouble(valueRound[w.minimum]);
            const auto maximum = reply::propertyDouble(valueRound[w.maximum]);
            if (current && minimum && maximum)
                w.out.facts.value = ValueRange {*current, *minimum, *maximum};
        }
        if (wantsChildren) {
            QList<AXElement> children;
            children.reserve(w.childReferences.size());
            for (const auto& [bus, path] : w.childReferences)
                children.append(elementFor(*w.target, w.out, bus, path));
            w.out.children = std::move(children);
        }
        results.push_back(AXResult<ElementFacts>::success(std::move(w.out)));
    }
    return results;
}

BusReply AtspiReader::call(const Target& target, const char* interface, const char* method, GVariant* parameters)
{
    return m_bus.call(makeCall(target.bus, target.path, interface, method, parameters));
}

BusReply AtspiReader::getProperty(const Target& target, const char* interface, const char* property)
{
    return m_bus.call(propertyCall(target.bus, target.path, interface, property));
}

BusReply AtspiReader::setProperty(const Target& target, const char* interface, const char* property, GVariant* value)
{
    return m_bus.call(makeCall(target.bus, target.path, propertiesInterface, "Set",
                               g_variant_new("(ssv)", interface, property, value)));
}

std::optional<QString> AtspiReader::text(const Target& target)
{
    return reply::string(call(target, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1)));
}

std::optional<QStringList> AtspiReader::recentActions(const Target& target) const
{
    const QByteArray wanted = key(target);
    for (auto it = m_recentActions.rbegin(); it != m_recentActions.rend(); ++it)
        if (it->first == wanted)
            return std::chrono::steady_clock::now() - it->second.at > recentActionsLifetime ? std::nullopt
                                                                                           : std::optional(it->second.actions);
    return std::nullopt;
}

} // namespace kavo::atspi
