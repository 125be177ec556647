#pragma once

#include "Kavo/platform/linux/atspi/AtspiBus.h"
#include "Kavo/platform/linux/atspi/AtspiMapping.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kavo::atspi {

// Interfaces an object implements, as bits.
enum Interface : unsigned {
    componentInterface = 1,
    textInterface = 2,
    editableTextInterface = 4,
    valueInterface = 8,
    actionInterface = 16,
    selectionInterface = 32,
    tableInterface = 64,
};

// An object on the bus: its bus name and object path.
using Reference = std::pair<QByteArray, QByteArray>;

// Reading values out of replies: no calls, only the reply's shape. Each gives nullopt for a
// failed call or a reply of another shape than its own.
namespace reply {
std::optional<QString> string(const BusReply& reply);         // (s)
std::optional<bool> boolean(const BusReply& reply);           // (b)
std::optional<qint64> integer(const BusReply& reply);         // (i)
std::optional<quint32> unsignedInteger(const BusReply& reply); // (u)
std::optional<QString> propertyString(const BusReply& reply); // (v) holding s
std::optional<double> propertyDouble(const BusReply& reply);  // (v) holding d
std::optional<qint64> propertyInt(const BusReply& reply);     // (v) holding i
std::optional<bool> propertyBoolean(const BusReply& reply);   // (v) holding b
std::optional<QRect> rect(const BusReply& reply);             // ((iiii)) or (iiii)
// A reference in a (so), ((so)) or (v) holding (so) reply.
std::optional<Reference> reference(const BusReply& reply);
std::optional<QList<Reference>> references(const BusReply& reply); // (a(so))

std::optional<Role> role(const BusReply& reply);          // (u)
std::optional<States> states(const BusReply& reply);      // (au): two 32-bit words
std::optional<unsigned> interfaces(const BusReply& reply); // (as): the Interface bits of the known ones
// Object attributes; empty when there are none or the reply is not (a{ss}).
QHash<QString, QString> attributes(const BusReply& reply);
// The AT-SPI action names of a GetActions reply (a(sss)); an object without the Action interface
// has none (an empty list).
std::optional<QStringList> actions(const BusReply& reply);
// The first target of a relation of this type in a GetRelationSet reply (a(ua(so))).
std::optional<Reference> relationTarget(const BusReply& reply, Relation type);
// A text selection (ii) as start and end, ordered; nullopt when it is empty.
std::optional<std::pair<qint64, qint64>> selection(const BusReply& reply);
// The outcome of a call that changes something: a false (b) answer is a refusal. An action's
// refusal cannot complete; a missing Action interface means the action is unsupported.
AXError writeError(const BusReply& reply);
AXError actionError(const BusReply& reply);
} // namespace reply

} // namespace kavo::atspi
