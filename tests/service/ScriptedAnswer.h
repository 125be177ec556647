#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace kavo::service {

// A fault or a made-up answer for one service path, set by a test with
// ServiceStandIn::script(). Fields left at their defaults keep the normal behaviour.
struct ScriptedAnswer {
    // The status to answer with; absent: the status the stand-in would give.
    std::optional<int> status;
    // The service code: the answer's body becomes {"error": serviceCode}.
    QString serviceCode;
    // The raw body to send instead (not checked: it may be empty or not JSON on purpose).
    std::optional<QByteArray> body;
    // Time the request waits before it is carried out and answered.
    std::chrono::milliseconds delay{0};
    // End the connection after the head of the answer, before its body: a connection lost
    // mid-answer, a transport error for the client. (A close before any byte is not
    // offered: Qt's client silently sends such a request again.)
    bool dropConnection = false;
    // Send the head and only this many bytes of the body, then close the connection...
    std::optional<qsizetype> truncateAt;
    // ...or, with stall, keep it open and send nothing more.
    bool stall = false;
    // Whether the request still takes effect (a lost reply) or not (a refused or lost
    // request). Absent: it takes effect unless the answer is a status other than 200, a
    // dropped connection or a service code.
    std::optional<bool> carryOut;
    // How many requests this answers; 0 or less: every request from now on.
    int times = 1;
};

} // namespace kavo::service
