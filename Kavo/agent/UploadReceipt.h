#pragma once

#include <QJsonObject>

#include <optional>

namespace kavo {

// How many bytes of a capture the service says it holds, read from a begin or chunk answer.
class UploadReceipt {
public:
    UploadReceipt() = delete;

    // "received" when it is a whole JSON number from 0 to 2^53 (a Boolean, a string or a
    // fraction is no count); nothing otherwise. The caller checks it against the file.
    static std::optional<qint64> received(const QJsonObject& answer);
};

} // namespace kavo
