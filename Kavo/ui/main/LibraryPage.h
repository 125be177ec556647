#pragma once

#include <QString>

namespace kavo {

// The page of the library shown for a stored page number and a number of recordings. The
// stored number is never corrected here: a stale one above the last page shows the last page
// until the next click of the pager.
struct LibraryPage {
    static constexpr int pageSize = 5;

    int pages = 1; // at least 1
    int shown = 0; // the page drawn: the stored one, at most the last
    int first = 0; // index into the list of the first row shown
    int rows = 0;  // rows on the page, at most pageSize
    int count = 0;

    static LibraryPage of(int page, int count);

    // "6–10 of 12"
    QString range() const;
    bool hasPager() const { return pages >= 2; }
    bool hasPrevious() const { return shown > 0; }
    bool hasNext() const { return shown < pages - 1; }
    // The pages the chevrons go to, counted from the page shown.
    int previous() const;
    int next() const;
};

} // namespace kavo
