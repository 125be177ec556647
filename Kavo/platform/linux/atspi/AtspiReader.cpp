#include "Kavo/platform/linux/atspi/AtspiReader.h"

#include "Kavo/platform/linux/atspi/AtspiInterfaces.h"
#include "Kavo/platform/linux/atspi/AtspiReply.h"

#include <QFile>

#include <algorithm>
#include <map>

namespace kavo::atspi {

namespace {

constexpr int memoLimit = 200000;
constexpr auto recentActionsLifetime = std::chrono::seconds(2);
// The request that follows a read comes within moments; a selection is soon another.
constexpr auto recentSelectionsLifetime = std::chrono::milliseconds(100);
constexpr auto recentChildrenLifetime = std::chrono::seconds(2);
constexpr int recentChildrenLimit = 20000;
constexpr auto applicationListingLifetime = std::chrono::seconds(1);

// Whether the process runs: it exists and has not ended (a zombie has).
bool processRuns(qint32 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold blanks and parentheses, the state follows the last ')'.
    const QByteArray line = stat.readLine();
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0 || end + 2 >= line.size())
        return false;
    const char state = line[end + 2];
    return state != 'Z' && state != 'X';
}

bool isContainerRole(Role role)
{
    return role == Role::filler || role == Role::panel;
}

BusCall makeCall(const QByteArray& bus, const QByteArray& path, const char* interface, const char* method,
                 GVariant* parameters = nullptr)
{
    return BusCall {bus, path, interface, method, parameters};
}

// The parameters that calls of one kind share, built once per thread and held: a read sends
// the same few to every element.
struct SharedParameters {
    std::map<std::pair<const char*, const char*>, Variant> properties;
    Variant wholeText {g_variant_ref_sink(g_variant_new("(ii)", 0, -1))};
    Variant screenExtents {g_variant_ref_sink(g_variant_new("(u)", screenCoordinates))};

    GVariant* property(const char* interface, const char* property)
    {
        Variant& found = properties[{interface, property}];
        if (!found)
            found.reset(g_variant_ref_sink(g_variant_new("(ss)", interface, property)));
        return found.get();
    }
};

SharedParameters& shared()
{
    thread_local SharedParameters parameters;
    return parameters;
}

BusCall propertyCall(const QByteArray& bus, const QByteArray& path, const char* interface, const char* property)
{
    return makeCall(bus, path, interface::properties, "Get", shared().property(interface, property));
}

// The Accessible interface's properties (name, description, parent, attributes) with one call.
BusCall allPropertiesCall(const QByteArray& bus, const QByteArray& path)
{
    return makeCall(bus, path, interface::properties, "GetAll", g_variant_new("(s)", interface::accessible));
}

} // namespace

// Collects the calls of one round and hands back their replies by index.
class AtspiReader::Round {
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
        // Not on the bus: a program that runs has no accessibility (an xterm); one that is gone
        // is gone.
        if (t.bus.isEmpty() && !m_bus.connection())
            return AXResult<Target>::failure(AXError::cannotComplete);
        if (t.bus.isEmpty())
            return AXResult<Target>::failure(processRuns(node->pid()) ? AXError::notImplemented : AXError::invalidElement);
    }
    if (t.pid == 0)
        t.pid = pidOf(t.bus);
    return AXResult<Target>::success(t);
}

QList<QByteArray> AtspiReader::applications()
{
    const BusReply r = m_bus.call(makeCall("org.a11y.atspi.Registry", AtspiNode::rootPath(), interface::accessible, "GetChildren"));
    QList<QByteArray> buses;
    if (const auto references = reply::references(r))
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
    const auto pid = reply::unsignedInteger(r);
    if (!pid)
        return 0;
    m_pids.insert(bus, qint32(*pid));
    return qint32(*pid);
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
            if (const auto found = reply::unsignedInteger(round[i]))
                m_pids.insert(unknown[i], qint32(*found));
        }
    }
    for (const QByteArray& bus : buses)
        if (m_pids.value(bus) == pid) {
            m_applicationBus.insert(pid, ApplicationBus {bus, now});
            return bus;
        }
    return {};
}

bool AtspiReader::answersGetAll(const Target& target)
{
    if (const auto known = m_answersGetAll.constFind(target.bus); known != m_answersGetAll.constEnd())
        return *known;
    // GTK 3's bridge answers it for every object; Qt 6.4 answers some objects with some of the
    // properties, so only a GTK application whose answer holds every property it stands in for
    // is asked so. Only clear answers count: a call that timed out says nothing.
    const BusReply own = m_bus.call(makeCall(target.bus, target.path, interface::accessible, "GetAttributes"));
    if (reply::attributes(own).value(QStringLiteral("toolkit")).compare(u"gtk", Qt::CaseInsensitive) != 0) {
        if (own.ok() || own.error == AXError::attributeUnsupported)
            m_answersGetAll.insert(target.bus, false);
        return false;
    }
    const BusReply r = m_bus.call(allPropertiesCall(target.bus, target.path));
    const auto properties = reply::accessibleProperties(r);
    const bool answers = properties && properties->name && properties->description && properties->parent
        && properties->attributes;
    if (r.ok() || r.error == AXError::attributeUnsupported)
        m_answersGetAll.insert(target.bus, answers);
    return answers;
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

void AtspiReader::rememberChildren(const Target& target, const QList<Reference>& references)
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
    place.offset = parent.place.offset;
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

// One readMany: the reads of its elements under way, round by round. Each round asks what the
// answers of the rounds before it make worth asking, all its calls in flight together.
class AtspiReader::Batch {
public:
    Batch(AtspiReader& reader, const std::vector<Target>& targets, const Needs& needs)
        : m_reader(reader), m_targets(targets), m_needs(needs), m_works(targets.size())
    {
    }

    // Round one: everything that depends on nothing else.
    void firstRound();
    // Round two: what depends on the role and the children of round one.
    void secondRound();
    // Round three: the roles of the only children of the probed children (a scroll bar in its
    // holder).
    void thirdRound();
    // Texts that came back empty, asked again up to their length (AtspiMapping::recountsEmptyText).
    void recountEmptyTexts();
    std::vector<AXResult<ElementFacts>> results();

private:
    struct Work {
        const Target* target = nullptr;
        ElementFacts out;
        bool roleKnown = false;
        bool interfacesKnown = false;
        int role = -1, interfaces = -1, states = -1, name = -1, description = -1, children = -1, extents = -1,
            attributes = -1, relations = -1, actions = -1, parent = -1;
        int text = -1, current = -1, minimum = -1, maximum = -1, lateActions = -1, all = -1, selections = -1;
        std::optional<QString> recountedText;
        bool valueInFirst = false;
        std::vector<int> calls; // this element's calls of round one
        AXError failure = AXError::success;
        QList<Reference> childReferences;
        std::optional<Reference> parentReference;
        std::optional<Reference> helpTarget;
    };
    struct ChildProbe {
        Work* work = nullptr;
        int index = 0;
        int role = -1, states = -1, children = -1;
        Role knownRole = Role::invalid;
        std::optional<Reference> onlyChild;
        int onlyChildRole = -1;
    };

    bool wantsStates() const { return m_needs.role || m_needs.states || m_needs.value; }
    bool wantsName() const { return m_needs.name || m_needs.value; }
    bool wantsChildren() const { return m_needs.children || m_needs.role; }
    bool wantsAttributes() const { return m_needs.role || m_needs.attributes; }
    // Some roles decide with the element's text, so their text comes with the role too.
    bool wantsValue(const Work& w) const
    {
        return m_needs.value || (m_needs.role && AtspiMapping::roleNeedsText(w.out.facts.role));
    }

    void askFirst(Work& w, const Target& t);
    void takeFirst(Work& w);
    void askSecond(Work& w);
    static void addValueCalls(Round& round, Work& w);

    AtspiReader& m_reader;
    const std::vector<Target>& m_targets;
    const Needs& m_needs;
    std::vector<Work> m_works;
    Round m_first, m_second, m_third;
    std::vector<ChildProbe> m_probes;
    std::vector<std::pair<Work*, int>> m_helpNames;
    std::vector<std::pair<Work*, int>> m_parentProbes;
};

void AtspiReader::Batch::addValueCalls(Round& round, Work& w)
{
    const Target& t = *w.target;
    const Role role = w.out.facts.role;
    if (AtspiMapping::valueFromText(role) && (w.out.interfaces & textInterface))
        w.text = round.add(makeCall(t.bus, t.path, interface::text, "GetText", shared().wholeText.get()));
    if (AtspiMapping::valueFromRange(role) && (w.out.interfaces & valueInterface)) {
        w.current = round.add(propertyCall(t.bus, t.path, interface::value, "CurrentValue"));
        w.minimum = round.add(propertyCall(t.bus, t.path, interface::value, "MinimumValue"));
        w.maximum = round.add(propertyCall(t.bus, t.path, interface::value, "MaximumValue"));
    }
}

void AtspiReader::Batch::firstRound()
{
    for (std::size_t i = 0; i < m_targets.size(); ++i)
        askFirst(m_works[i], m_targets[i]);
    m_first.send(m_reader.m_bus);
    for (Work& w : m_works)
        takeFirst(w);
}

void AtspiReader::Batch::askFirst(Work& w, const Target& t)
{
    Round& first = m_first;
    const int firstCall = first.size();
    w.target = &t;
    w.out.facts.topLevel = t.place.topLevel;
    w.out.facts.parentRole = t.place.parentRole;
    std::optional<QHash<QString, QString>> remembered;
    if (t.isApplication()) {
        w.out.facts.role = Role::application;
        w.roleKnown = true;
    } else if (const auto memo = m_reader.m_memo.constFind(key(t)); memo != m_reader.m_memo.constEnd()) {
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
    const bool actionsMatter = !(w.roleKnown && AtspiMapping::roleIgnoresActions(role))
        && (!w.interfacesKnown || (w.out.interfaces & actionInterface));
    if (!w.roleKnown)
        w.role = first.add(makeCall(t.bus, t.path, interface::accessible, "GetRole"));
    if (!w.interfacesKnown && !t.isApplication())
        w.interfaces = first.add(makeCall(t.bus, t.path, interface::accessible, "GetInterfaces"));
    if (wantsStates() || !w.roleKnown)
        w.states = first.add(makeCall(t.bus, t.path, interface::accessible, "GetState"));
    // The name, description, parent and attributes: in one GetAll where the application answers
    // it and two or more of them are wanted, else each on its own.
    const bool freshAttributes = wantsAttributes() && attributesMatter && !t.isApplication()
        && (m_needs.attributes || !remembered);
    const bool wantsParent = m_needs.role && !t.placeKnown;
    const int properties = int(wantsName()) + int(m_needs.description) + int(freshAttributes) + int(wantsParent);
    const bool all = properties >= 2 && m_reader.answersGetAll(t);
    if (all)
        w.all = first.add(allPropertiesCall(t.bus, t.path));
    if (wantsName() && !all)
        w.name = first.add(propertyCall(t.bus, t.path, interface::accessible, "Name"));
    if (m_needs.description && !all)
        w.description = first.add(propertyCall(t.bus, t.path, interface::accessible, "Description"));
    const auto& recentChildren = m_reader.m_recentChildren;
    const auto recent = m_needs.recentChildren ? recentChildren.constFind(key(t)) : recentChildren.constEnd();
    if (wantsChildren() && recent != recentChildren.constEnd()
        && std::chrono::steady_clock::now() - recent->at <= recentChildrenLifetime)
        w.childReferences = recent->references;
    else if (wantsChildren())
        w.children = first.add(makeCall(t.bus, t.path, interface::accessible, "GetChildren"));
    if (m_needs.extents && !t.isApplication())
        w.extents = first.add(makeCall(t.bus, t.path, interface::component, "GetExtents",
                                       shared().screenExtents.get()));
    // For the role, the attributes as an earlier read found them will do (an object keeps
    // its role); asked for themselves, they are read again.
    if (wantsAttributes() && attributesMatter && !t.isApplication() && !m_needs.attributes && remembered)
        w.out.facts.attributes = *remembered;
    else if (freshAttributes && !all)
        w.attributes = first.add(makeCall(t.bus, t.path, interface::accessible, "GetAttributes"));
    if (m_needs.help && helpMatters && !t.isApplication())
        w.relations = first.add(makeCall(t.bus, t.path, interface::accessible, "GetRelationSet"));
    if (m_needs.actions && !actionsMatter)
        w.out.actions = QStringList();
    else if (m_needs.actions && !t.isApplication())
        w.actions = first.add(makeCall(t.bus, t.path, interface::action, "GetActions"));
    if (wantsParent && !all)
        w.parent = first.add(propertyCall(t.bus, t.path, interface::accessible, "Parent"));
    if (wantsValue(w) && w.roleKnown && w.interfacesKnown) {
        addValueCalls(first, w);
        w.valueInFirst = true;
    }
    if (m_needs.selections && w.roleKnown && w.interfacesKnown && (w.out.interfaces & textInterface)
        && AtspiMapping::mayShowSelection(role))
        w.selections = first.add(makeCall(t.bus, t.path, interface::text, "GetNSelections"));
    for (int call = firstCall; call < first.size(); ++call)
        w.calls.push_back(call);
}

void AtspiReader::Batch::takeFirst(Work& w)
{
    const Round& first = m_first;
    // An element that cannot tell its state cannot be asked at all; one whose object or
    // application is gone fails every call.
    const int essential = w.states >= 0 ? w.states : w.role;
    if (essential >= 0 && !first[essential].ok()) {
        w.failure = first[essential].error == AXError::attributeUnsupported ? AXError::invalidElement
                                                                             : first[essential].error;
        return;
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
        return;
    if (w.role >= 0) {
        if (const auto role = reply::role(first[w.role]))
            w.out.facts.role = *role;
    }
    if (w.interfaces >= 0) {
        w.out.interfaces = reply::interfaces(first[w.interfaces]).value_or(0);
        w.interfacesKnown = first[w.interfaces].ok();
    }
    if ((w.role >= 0 || w.interfaces >= 0) && !w.target->isApplication() && (w.role < 0 || first[w.role].ok()))
        m_reader.remember(*w.target, w.out.facts.role,
                          w.interfaces >= 0 && first[w.interfaces].ok() ? std::optional<unsigned>(w.out.interfaces)
                                                                        : std::nullopt);
    if (w.states >= 0)
        w.out.facts.states = reply::states(first[w.states]).value_or(States());
    if (w.name >= 0)
        w.out.facts.name = reply::propertyString(first[w.name]);
    if (w.description >= 0)
        w.out.facts.description = reply::propertyString(first[w.description]);
    std::optional<reply::AccessibleProperties> all;
    if (w.all >= 0)
        all = reply::accessibleProperties(first[w.all]);
    if (all && wantsName())
        w.out.facts.name = all->name;
    if (all && m_needs.description)
        w.out.facts.description = all->description;
    if (w.children >= 0)
        if (const auto references = reply::references(first[w.children])) {
            w.childReferences = *references;
            m_reader.rememberChildren(*w.target, *references);
        }
    if (w.extents >= 0)
        if (const auto extents = reply::rect(first[w.extents]); extents && AtspiMapping::isShowing(*extents))
            w.out.extents = extents;
    const bool attributesRead = w.attributes >= 0 ? first[w.attributes].ok() : all && all->attributes;
    if (w.attributes >= 0)
        w.out.facts.attributes = reply::attributes(first[w.attributes]);
    else if (all && all->attributes)
        w.out.facts.attributes = *all->attributes;
    if (attributesRead && !w.target->isApplication())
        if (const auto memo = m_reader.m_memo.find(key(*w.target)); memo != m_reader.m_memo.end())
            memo->attributes = w.out.facts.attributes;
    if (w.relations >= 0)
        w.helpTarget = reply::relationTarget(first[w.relations], Relation::describedBy);
    if (w.actions >= 0)
        w.out.actions = reply::actions(first[w.actions]);
    // An object without the Action interface has none: the caller that asks for them next needs
    // no call (GTK answers such a call with a warning of its own).
    const bool actionless = w.interfacesKnown && !(w.out.interfaces & actionInterface);
    if (m_needs.actions && !w.target->isApplication() && ((w.actions >= 0 && w.out.actions) || actionless)) {
        auto& recentActions = m_reader.m_recentActions;
        recentActions.emplace_back(key(*w.target),
                                   RecentActions {w.out.actions.value_or(QStringList()), std::chrono::steady_clock::now()});
        // Enough for every element of the batch: the caller asks for them right after it.
        if (recentActions.size() > std::max<std::size_t>(32, m_targets.size()))
            recentActions.pop_front();
    }
    if (w.selections >= 0 && first[w.selections].ok())
        if (const auto count = reply::integer(first[w.selections])) {
            auto& recent = m_reader.m_recentSelections;
            if (recent.size() > recentChildrenLimit)
                recent.clear();
            recent.insert(key(*w.target), RecentSelections {*count, std::chrono::steady_clock::now()});
        }
    if (w.parent >= 0 || (all && m_needs.role && !w.target->placeKnown)) {
        w.parentReference = w.parent >= 0 ? reply::reference(first[w.parent]) : all->parent;
        if (w.parentReference && w.parentReference->second == AtspiNode::rootPath()) {
            w.out.facts.topLevel = true;
            w.out.facts.parentRole = Role::application;
        }
    }
}

void AtspiReader::Batch::secondRound()
{
    for (Work& w : m_works)
        if (w.failure == AXError::success)
            askSecond(w);
    if (!m_second.empty())
        m_second.send(m_reader.m_bus);
    for (Work& w : m_works)
        if (w.lateActions >= 0)
            w.out.actions = reply::actions(m_second[w.lateActions]);
    for (const auto& [w, index] : m_helpNames)
        w->out.help = reply::propertyString(m_second[index]);
    for (const auto& [w, roleIndex] : m_parentProbes)
        w->out.facts.parentRole = reply::role(m_second[roleIndex]).value_or(Role::invalid);
}

void AtspiReader::Batch::askSecond(Work& w)
{
    Round& second = m_second;
    if (wantsValue(w) && !w.valueInFirst)
        addValueCalls(second, w);
    // The role itself may depend on them (a switch among toggle buttons). An object without the
    // Action interface has none to ask for (GTK answers such a call with a warning of its own).
    if (m_needs.role && w.actions < 0 && AtspiMapping::needsActions(w.out.facts)
        && (!w.interfacesKnown || (w.out.interfaces & actionInterface)))
        w.lateActions = second.add(makeCall(w.target->bus, w.target->path, interface::action, "GetActions"));
    if (w.helpTarget)
        m_helpNames.emplace_back(&w, second.add(propertyCall(w.helpTarget->first, w.helpTarget->second,
                                                              interface::accessible, "Name")));
    if (w.parentReference && !w.out.facts.topLevel && AtspiMapping::needsParentRole(w.out.facts.role)) {
        const auto& [bus, path] = *w.parentReference;
        m_parentProbes.emplace_back(&w, second.add(makeCall(bus, path, interface::accessible, "GetRole")));
    }
    if (!m_needs.role || !AtspiMapping::needsChildren(w.out.facts.role, int(w.childReferences.size())))
        return;
    const auto memo = m_reader.m_memo.constFind(key(*w.target));
    if (memo != m_reader.m_memo.constEnd() && memo->children && memo->children->size() == w.childReferences.size()) {
        w.out.facts.children = memo->children;
        return;
    }
    for (int c = 0; c < w.childReferences.size(); ++c) {
        const auto& [bus, path] = w.childReferences[c];
        ChildProbe probe;
        probe.work = &w;
        probe.index = c;
        const Target child = Target::at(bus, path);
        if (const auto known = m_reader.m_memo.constFind(key(child)); known != m_reader.m_memo.constEnd())
            probe.knownRole = known->role;
        else
            probe.role = second.add(makeCall(bus, path, interface::accessible, "GetRole"));
        // The states tell an editable combo box; the children a scroll bar's holder.
        if (w.out.facts.role == Role::comboBox)
            probe.states = second.add(makeCall(bus, path, interface::accessible, "GetState"));
        else
            probe.children = second.add(makeCall(bus, path, interface::accessible, "GetChildren"));
        m_probes.push_back(probe);
    }
}

void AtspiReader::Batch::thirdRound()
{
    for (ChildProbe& probe : m_probes) {
        if (probe.role >= 0)
            if (const auto role = reply::role(m_second[probe.role])) {
                probe.knownRole = *role;
                const Reference& child = probe.work->childReferences[probe.index];
                m_reader.remember(Target::at(child.first, child.second), *role, std::nullopt);
            }
        if (probe.children < 0)
            continue;
        const auto grandchildren = reply::references(m_second[probe.children]);
        if (isContainerRole(probe.knownRole) && grandchildren && grandchildren->size() == 1) {
            probe.onlyChild = grandchildren->front();
            const Target grandchild = Target::at(probe.onlyChild->first, probe.onlyChild->second);
            if (!m_reader.m_memo.contains(key(grandchild)))
                probe.onlyChildRole =
                    m_third.add(makeCall(grandchild.bus, grandchild.path, interface::accessible, "GetRole"));
        }
    }
    if (!m_third.empty())
        m_third.send(m_reader.m_bus);

    for (ChildProbe& probe : m_probes) {
        ChildFacts child;
        child.role = probe.knownRole;
        if (probe.states >= 0)
            child.states = reply::states(m_second[probe.states]).value_or(States());
        if (probe.onlyChild) {
            const Target onlyChild = Target::at(probe.onlyChild->first, probe.onlyChild->second);
            if (probe.onlyChildRole >= 0) {
                child.onlyChildRole = reply::role(m_third[probe.onlyChildRole]).value_or(Role::invalid);
                m_reader.remember(onlyChild, child.onlyChildRole, std::nullopt);
            } else {
                child.onlyChildRole = m_reader.m_memo.value(key(onlyChild)).role;
            }
        }
        AtspiFacts& facts = probe.work->out.facts;
        if (!facts.children)
            facts.children = QList<ChildFacts>();
        facts.children->append(child);
        if (probe.index + 1 == probe.work->childReferences.size())
            m_reader.m_memo[key(*probe.work->target)].children = facts.children;
    }
}

void AtspiReader::Batch::recountEmptyTexts()
{
    Round counts, texts;
    std::vector<std::pair<Work*, int>> empty;
    // The toolkits of the applications not known yet, asked along with the counts.
    std::vector<std::pair<QByteArray, int>> toolkits;
    auto& wholeText = m_reader.m_answersWholeText;
    for (Work& w : m_works) {
        if (w.failure != AXError::success || w.text < 0 || !AtspiMapping::recountsEmptyText(w.out.facts.role))
            continue;
        const QByteArray& bus = w.target->bus;
        if (wholeText.value(bus, false))
            continue;
        const auto text = reply::string((w.valueInFirst ? m_first : m_second)[w.text]);
        if (!text || !text->isEmpty())
            continue;
        empty.emplace_back(&w, counts.add(propertyCall(bus, w.target->path, interface::text, "CharacterCount")));
        if (!wholeText.contains(bus)
            && std::none_of(toolkits.begin(), toolkits.end(), [&](const auto& asked) { return asked.first == bus; }))
            toolkits.emplace_back(bus, counts.add(propertyCall(bus, AtspiNode::rootPath(), interface::application,
                                                               "ToolkitName")));
    }
    if (empty.empty())
        return;
    counts.send(m_reader.m_bus);
    // Only a clear answer counts: a call that timed out says nothing.
    for (const auto& [bus, index] : toolkits)
        if (counts[index].ok() || counts[index].error == AXError::attributeUnsupported)
            wholeText.insert(bus, reply::propertyString(counts[index]) == QStringLiteral("Qt"));
    std::vector<std::pair<Work*, int>> counted;
    for (const auto& [w, index] : empty)
        if (const auto count = reply::propertyInt(counts[index]); count && *count > 0)
            counted.emplace_back(w, texts.add(makeCall(w->target->bus, w->target->path, interface::text, "GetText",
                                                       g_variant_new("(ii)", 0, gint32(*count)))));
    if (counted.empty())
        return;
    texts.send(m_reader.m_bus);
    for (const auto& [w, index] : counted)
        w->recountedText = reply::string(texts[index]);
}

std::vector<AXResult<ElementFacts>> AtspiReader::Batch::results()
{
    std::vector<AXResult<ElementFacts>> results;
    results.reserve(m_works.size());
    for (Work& w : m_works) {
        if (w.failure != AXError::success) {
            results.push_back(AXResult<ElementFacts>::failure(w.failure));
            continue;
        }
        if (w.lateActions >= 0 || (w.actions >= 0 && AtspiMapping::needsActions(w.out.facts)))
            w.out.facts.actions = w.out.actions;
        const Round& valueRound = w.valueInFirst ? m_first : m_second;
        if (w.recountedText)
            w.out.facts.text = w.recountedText;
        else if (w.text >= 0)
            w.out.facts.text = reply::string(valueRound[w.text]);
        if (w.current >= 0) {
            const auto current = reply::propertyDouble(valueRound[w.current]);
            const auto minimum = reply::propertyDouble(valueRound[w.minimum]);
            const auto maximum = reply::propertyDouble(valueRound[w.maximum]);
            if (current && minimum && maximum)
                w.out.facts.value = ValueRange {*current, *minimum, *maximum};
        }
        if (wantsChildren()) {
            QList<AXElement> children;
            children.reserve(w.childReferences.size());
            for (const auto& [bus, path] : w.childReferences)
                children.append(m_reader.elementFor(*w.target, w.out, bus, path));
            w.out.children = std::move(children);
        }
        results.push_back(AXResult<ElementFacts>::success(std::move(w.out)));
    }
    return results;
}

std::vector<AXResult<ElementFacts>> AtspiReader::readMany(const std::vector<Target>& targets, const Needs& needs)
{
    Batch batch(*this, targets, needs);
    batch.firstRound();
    batch.secondRound();
    batch.thirdRound();
    batch.recountEmptyTexts();
    return batch.results();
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
    return m_bus.call(makeCall(target.bus, target.path, interface::properties, "Set",
                               g_variant_new("(ssv)", interface, property, value)));
}

std::optional<QString> AtspiReader::text(const Target& target)
{
    auto text = reply::string(call(target, interface::text, "GetText", g_variant_new("(ii)", 0, -1)));
    if (!text || !text->isEmpty())
        return text;
    // GTK 4.8 answers the end -1 with an empty text: ask again up to the character count.
    const auto count = reply::propertyInt(getProperty(target, interface::text, "CharacterCount"));
    if (!count || *count <= 0)
        return text;
    return reply::string(call(target, interface::text, "GetText", g_variant_new("(ii)", 0, gint32(*count))));
}

std::optional<qint64> AtspiReader::takeRecentSelections(const Target& target)
{
    const auto found = m_recentSelections.constFind(key(target));
    if (found == m_recentSelections.constEnd())
        return std::nullopt;
    const RecentSelections recent = *found;
    m_recentSelections.erase(found);
    if (std::chrono::steady_clock::now() - recent.at > recentSelectionsLifetime)
        return std::nullopt;
    return recent.count;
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
