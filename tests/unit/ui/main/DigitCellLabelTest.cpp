#include "Kavo/ui/main/DigitCellLabel.h"

#include "Kavo/ui/main/Theme.h"

#include <gtest/gtest.h>

namespace kavo::test {

TEST(DigitCellLabel, EveryDigitTakesTheSameWidth)
{
    DigitCellLabel label;
    label.setFont(Theme::sans(28, Theme::Weight::medium));
    label.setText(QStringLiteral("0:00"));
    const int width = label.sizeHint().width();
    for (const char* text : {"1:11", "7:47", "9:59"}) {
        label.setText(QString::fromLatin1(text));
        EXPECT_EQ(label.sizeHint().width(), width) << text;
    }
    label.setText(QStringLiteral("10:00"));
    EXPECT_GT(label.sizeHint().width(), width);
    EXPECT_EQ(label.accessibleName(), QStringLiteral("10:00"));
}

} // namespace kavo::test
