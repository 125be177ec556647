#include "Kavo/ui/main/LibraryPage.h"

#include <gtest/gtest.h>

namespace kavo::test {

TEST(LibraryPage, ClampsTheStoredPageAndCountsTheRange)
{
    struct Case {
        const char* what;
        int page;
        int count;
        int pages;
        int shown;
        int first;
        int rows;
        const char* range;
        bool previous;
        bool next;
    };
    const Case cases[] = {
        {"one recording", 0, 1, 1, 0, 0, 1, "1\u20131 of 1", false, false},
        {"a full single page", 0, 5, 1, 0, 0, 5, "1\u20135 of 5", false, false},
        {"six: first page", 0, 6, 2, 0, 0, 5, "1\u20135 of 6", false, true},
        {"six: second page", 1, 6, 2, 1, 5, 1, "6\u20136 of 6", true, false},
        {"twelve: middle page", 1, 12, 3, 1, 5, 5, "6\u201310 of 12", true, true},
        {"twelve: last page", 2, 12, 3, 2, 10, 2, "11\u201312 of 12", true, false},
        {"a stale stored page shows the last", 9, 12, 3, 2, 10, 2, "11\u201312 of 12", true, false},
        {"the last page emptied by a delete", 2, 10, 2, 1, 5, 5, "6\u201310 of 10", true, false},
        {"nothing", 3, 0, 1, 0, 0, 0, "1\u20130 of 0", false, false},
    };
    for (const Case& c : cases) {
        const LibraryPage page = LibraryPage::of(c.page, c.count);
        EXPECT_EQ(page.pages, c.pages) << c.what;
        EXPECT_EQ(page.shown, c.shown) << c.what;
        EXPECT_EQ(page.first, c.first) << c.what;
        EXPECT_EQ(page.rows, c.rows) << c.what;
        EXPECT_EQ(page.range(), QString::fromUtf8(c.range)) << c.what;
        EXPECT_EQ(page.hasPrevious(), c.previous) << c.what;
        EXPECT_EQ(page.hasNext(), c.next) << c.what;
        EXPECT_EQ(page.hasPager(), c.pages >= 2) << c.what;
    }
}

TEST(LibraryPage, ChevronsMoveFromThePageShownWithinTheList)
{
    // A stored page far past the end: one click back lands on the page before the last one.
    EXPECT_EQ(LibraryPage::of(9, 12).previous(), 1);
    EXPECT_EQ(LibraryPage::of(9, 12).next(), 2);
    EXPECT_EQ(LibraryPage::of(0, 12).previous(), 0);
    EXPECT_EQ(LibraryPage::of(0, 12).next(), 1);
}

} // namespace kavo::test
