#include "Kavo/agent/UploadReceipt.h"

#include <QJsonValue>

#include <cmath>

namespace kavo {

std::optional<qint64> UploadReceipt::received(const QJsonObject& answer)
{
    const QJsonValue value = answer.value(QLatin1String("received"));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Beyond 2^53 a JSON number no longer names one count of bytes.
    constexpr double largest = 9007199254740992.0;
    if (!std::isfinite(number) || number != std::trunc(number) || number < 0 || number > largest)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace kavo
