#include "Kavo/ui/main/PreviewStage.h"

#include <gtest/gtest.h>

namespace kavo::test {

TEST(PreviewStageContent, RulesTriedInOrder)
{
    using Content = PreviewStage::Content;
    struct Case {
        const char* what;
        bool preview;
        bool recording;
        bool selection;
        bool failed;
        Content content;
    };
    const Case cases[] = {
        {"a still", true, false, true, false, Content::still},
        {"a still while recording", true, true, true, false, Content::recording},
        {"recording without a still", false, true, true, false, Content::recording},
        {"a still being made", false, false, true, false, Content::spinner},
        // A failed still is not work in progress: no spinner turning for ever.
        {"a still that failed", false, false, true, true, Content::failed},
        {"nothing selected", false, false, false, false, Content::hint},
        {"nothing selected after a failure", false, false, false, true, Content::hint},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewStage::contentFor(c.preview, c.recording, c.selection, c.failed), c.content) << c.what;
}

TEST(PreviewStageContent, SizeText)
{
    EXPECT_EQ(PreviewStage::sizeText(1440, 900), QStringLiteral("1440\u00d7900"));
}

} // namespace kavo::test
