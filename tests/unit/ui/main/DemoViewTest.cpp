#include "Kavo/ui/main/DemoView.h"

#include "fakes/FakeClock.h"

#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace kavo::test {

TEST(DemoView, DotGlidesAcrossTheTrackEveryFourSeconds)
{
    struct Case {
        double seconds;
        double offset;
    };
    const Case cases[] = {
        {0, 0},
        {1'700'000'000, 0}, // a multiple of 4 s
        {1'700'000'002, 310},
        {1'700'000'001, 155},
        {1'700'000'003.999, 619.845},
        {-2, -310}, // the remainder keeps the sign of the time
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DemoView::dotOffset(c.seconds), c.offset, 1e-3) << c.seconds;
}

TEST(DemoView, CounterStartsAtZeroAndCountsEveryPress)
{
    FakeClock clock;
    DemoView demo(clock);
    auto* counter = demo.findChild<QLabel*>(QStringLiteral("counter"));
    auto* create = demo.findChild<QPushButton*>(QStringLiteral("createDemoItem"));
    ASSERT_TRUE(counter && create);
    EXPECT_EQ(counter->text(), QStringLiteral("0 demo items created"));
    for (int press = 0; press < 3; ++press)
        QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_EQ(counter->text(), QStringLiteral("3 demo items created"));
    QTest::keyClick(create, Qt::Key_Space);
    EXPECT_EQ(counter->text(), QStringLiteral("4 demo items created"));
    EXPECT_EQ(DemoView(clock).items(), 0);
    EXPECT_EQ(demo.minimumSize(), QSize(720, 440));
    EXPECT_EQ(demo.maximumSize(), QSize(720, 440));
}

} // namespace kavo::test
