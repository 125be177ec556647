#pragma once

#include <QCoro/QCoroTask>
#include <QJsonValue>

#include <functional>

namespace kavo {

// What a command's handler finishes with: the reply's value and, for the commands that have
// them, the steps that run once the success reply has been posted (before the next poll).
struct AgentOutcome {
    QJsonValue value = QJsonValue::Null;
    std::function<QCoro::Task<void>()> afterReply;
};

} // namespace kavo
