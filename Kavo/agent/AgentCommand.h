#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavo {

// One command of the agent as a poll answer carries it: {"id", "method", "args"}.
struct AgentCommand {
    QString id;     // exactly as received, case included: the reply goes to result/<id>
    QString method; // compared case-sensitively
    QJsonValue args;

    // The command object of a poll answer; nothing when "command" is absent or not an object.
    static std::optional<QJsonObject> in(const QJsonObject& answer);
    // Nothing unless "id" is a string that parses as a hyphenated UUID and "method" a string.
    static std::optional<AgentCommand> decode(const QJsonObject& command);

    // The whole argument list; empty when "args" is absent or not an array.
    QJsonArray arguments() const { return args.isArray() ? args.toArray() : QJsonArray(); }
    // The first argument as an object of options; empty when there is none.
    QJsonObject options() const { return arguments().first().toObject(); }
};

} // namespace kavo
