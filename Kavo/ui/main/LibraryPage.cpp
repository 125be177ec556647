#include "Kavo/ui/main/LibraryPage.h"

#include <algorithm>

namespace kavo {

LibraryPage LibraryPage::of(int page, int count)
{
    LibraryPage result;
    result.count = std::max(count, 0);
    result.pages = std::max((result.count + pageSize - 1) / pageSize, 1);
    result.shown = std::clamp(page, 0, result.pages - 1);
    result.first = result.shown * pageSize;
    result.rows = std::clamp(result.count - result.first, 0, pageSize);
    return result;
}

QString LibraryPage::range() const
{
    const int last = std::min((shown + 1) * pageSize, count);
    return QStringLiteral("%1\u2013%2 of %3").arg(first + 1).arg(last).arg(count);
}

int LibraryPage::previous() const
{
    return std::max(shown - 1, 0);
}

int LibraryPage::next() const
{
    return std::min(shown + 1, pages - 1);
}

} // namespace kavo
