// The entries that the source list and the library own. Until those land they do the least
// that keeps pairing, the teardown and start-up whole: the sources as they are.
#include "Kavo/model/Studio.h"

#include "Kavo/capture/Capture.h"

namespace kavo {

QCoro::Task<void> Studio::refresh()
{
    co_return;
}

std::optional<CaptureSource> Studio::defaultSource() const
{
    for (const CaptureSource& source : m_sources)
        if (!source.displayIDs.isEmpty() && source.windowIDs.isEmpty())
            return source;
    if (!m_sources.isEmpty())
        return m_sources.first();
    return std::nullopt;
}

QString Studio::selectedSourceName() const
{
    const auto source = selectedSource();
    return source ? source->title : QStringLiteral("the selected source");
}

QCoro::Task<void> Studio::applyRetention()
{
    co_return;
}

} // namespace kavo
