#include "Kavo/agent/AgentCommand.h"

#include "Kavo/capture/LocalCapture.h"

namespace kavo {

std::optional<QJsonObject> AgentCommand::in(const QJsonObject& answer)
{
    const QJsonValue command = answer.value(QStringLiteral("command"));
    if (!command.isObject())
        return std::nullopt;
    return command.toObject();
}

std::optional<AgentCommand> AgentCommand::decode(const QJsonObject& command)
{
    const QJsonValue id = command.value(QStringLiteral("id"));
    const QJsonValue method = command.value(QStringLiteral("method"));
    if (!id.isString() || !method.isString() || !LocalCapture::parseId(id.toString()))
        return std::nullopt;
    return AgentCommand {id.toString(), method.toString(), command.value(QStringLiteral("args"))};
}

} // namespace kavo
