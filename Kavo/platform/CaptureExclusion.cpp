#include "Kavo/platform/CaptureExclusion.h"

#include <mutex>

namespace kavo {

namespace {

struct Registry {
    std::mutex mutex;
    QList<std::uint32_t> windows;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

void CaptureExclusion::exclude(std::uint32_t windowID)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.windows.contains(windowID))
        r.windows.append(windowID);
}

void CaptureExclusion::include(std::uint32_t windowID)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.windows.removeAll(windowID);
}

bool CaptureExclusion::isExcluded(std::uint32_t windowID)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.windows.contains(windowID);
}

QList<std::uint32_t> CaptureExclusion::excludedWindows()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.windows;
}

} // namespace kavo
