#pragma once

#include "Kavo/platform/AXValue.h"
#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/linux/atspi/AtspiBus.h"
#include "Kavo/platform/linux/atspi/AtspiMapping.h"
#include "Kavo/platform/linux/atspi/AtspiNode.h"
#include "Kavo/platform/linux/atspi/AtspiReply.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QStringList>

#include <chrono>
#include <deque>
#include <optional>

namespace kavo::atspi {

// What a request about one element needs to know of it.
struct Needs {
    bool role = false;        // role and subrole: role, states, attributes, place, children's kinds
    bool name = false;
    bool description = false;
    bool states = false;
    bool extents = false;
    bool attributes = false;
    bool children = false;
    bool value = false;       // the Text or Value interface, as the role wants
    bool help = false;        // the described-by relation and its target's name
    bool actions = false;
    // Children as a read of the last moments found them will do (a search that follows a walk).
    bool recentChildren = false;
    // The selection counts of the text elements whose role is known already, for the request
    // about their selected text that follows (see recentSelections).
    bool selections = false;
};

// Everything a request learnt about one element.
struct ElementFacts {
    AtspiFacts facts;
    std::optional<QRect> extents;
    std::optional<QList<AXElement>> children;
    std::optional<QString> help;
    std::optional<QStringList> actions; // AT-SPI action names
    unsigned interfaces = 0;
};

// The accessibility thread's side of the service: turns questions about elements into the
// fewest rounds of bus calls and the answers into facts for the mapping. Lives on that
// thread; nothing in it is touched from another.
class AtspiReader {
public:
    explicit AtspiReader(AtspiBus& bus);

    // The node the element names, with its application's bus name found; nullopt with the
    // error when the element is null, of another backend or its application is not on the bus.
    struct Target {
        QByteArray bus;
        QByteArray path;
        qint32 pid = 0;
        AtspiNode::Place place;
        bool placeKnown = false;
        bool isApplication() const { return path == AtspiNode::rootPath(); }
        static Target at(QByteArray bus, QByteArray path)
        {
            Target t;
            t.bus = std::move(bus);
            t.path = std::move(path);
            return t;
        }
    };
    AXResult<Target> target(const AXElement& element);

    // Reads what the needs say, in as few rounds of concurrent calls as the dependencies
    // allow. Fails only when the element itself cannot be asked.
    AXResult<ElementFacts> read(const Target& target, const Needs& needs);
    // The same for several elements at once (one round for all of them).
    std::vector<AXResult<ElementFacts>> readMany(const std::vector<Target>& targets, const Needs& needs);

    AXElement elementFor(const Target& parent, const ElementFacts& parentFacts, const QByteArray& bus,
                         const QByteArray& path) const;
    // An element found without its parent (a hit test, a relation, "AXParent").
    AXElement looseElement(const QByteArray& bus, const QByteArray& path, qint32 pid) const;

    // The process id behind a bus name; 0 when unknown.
    qint32 pidOf(const QByteArray& bus);
    // The applications on the bus: their bus names.
    QList<QByteArray> applications();

    // Single calls the service makes besides reads.
    BusReply call(const Target& target, const char* interface, const char* method, GVariant* parameters = nullptr);
    BusReply getProperty(const Target& target, const char* interface, const char* property);
    BusReply setProperty(const Target& target, const char* interface, const char* property, GVariant* value);
    // The element's full text; nullopt when it has no Text interface.
    std::optional<QString> text(const Target& target);

    // Elements met last by a read, kept briefly so that a following request about the same
    // element (its actions, right after the walk read its attributes) needs no call.
    std::optional<QStringList> recentActions(const Target& target) const;
    // The number of selections a read of the last moment found in a text element, taken: a
    // second request about it asks again.
    std::optional<qint64> takeRecentSelections(const Target& target);
    void forgetRecentSelections() { m_recentSelections.clear(); }

    AtspiBus& bus() { return m_bus; }

private:
    // What does not change for an object: its role, its interfaces, the kinds of its children
    // where they decide its role.
    struct Memo {
        Role role = Role::invalid;
        unsigned interfaces = 0;
        bool interfacesKnown = false;
        std::optional<QList<ChildFacts>> children;
        // The object attributes as last read: the role words among them decide the role too.
        std::optional<QHash<QString, QString>> attributes;
    };
    struct RecentActions {
        QStringList actions;
        std::chrono::steady_clock::time_point at;
    };

    class Batch;
    class Round;

    static QByteArray key(const Target& target) { return target.bus + ' ' + target.path; }
    void remember(const Target& target, Role role, std::optional<unsigned> interfaces);
    void rememberChildren(const Target& target, const QList<Reference>& references);
    QByteArray applicationBus(qint32 pid);

    AtspiBus& m_bus;
    QHash<QByteArray, Memo> m_memo;
    // An application's bus name by its pid, and when the registry last listed it.
    struct ApplicationBus {
        QByteArray bus;
        std::chrono::steady_clock::time_point listed;
    };
    QHash<qint32, ApplicationBus> m_applicationBus;
    // Whether an application answers GetAll for the Accessible interface (GTK 3 does, Qt 6.4 does
    // not), by its bus name: asked once, at its first read.
    QHash<QByteArray, bool> m_answersGetAll;
    bool answersGetAll(const Target& target);
    // Whether an application answers a text asked up to the end (-1) with all of it, by its bus
    // name (Qt does, GTK 4.8 answers with nothing): learnt with the first empty text it gives.
    QHash<QByteArray, bool> m_answersWholeText;
    QHash<QByteArray, qint32> m_pids;
    std::deque<std::pair<QByteArray, RecentActions>> m_recentActions;
    struct RecentSelections {
        qint64 count = 0;
        std::chrono::steady_clock::time_point at;
    };
    QHash<QByteArray, RecentSelections> m_recentSelections;
    struct RecentChildren {
        QList<Reference> references;
        std::chrono::steady_clock::time_point at;
    };
    QHash<QByteArray, RecentChildren> m_recentChildren;
};

} // namespace kavo::atspi
