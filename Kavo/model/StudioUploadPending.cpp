// Stands in for the upload until it is merged; the merge deletes this file.
#include "Kavo/model/Studio.h"

#include "Kavo/platform/shared/KavoError.h"

namespace kavo {

QCoro::Task<void> Studio::upload(QString, LocalCapture)
{
    throw KavoError(QStringLiteral("Upload unavailable."));
    co_return;
}

} // namespace kavo
