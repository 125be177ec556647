#include "Kavo/ui/main/UpdateBanner.h"

#include "unit/model/ModelFixture.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kavo::test {

TEST(UpdateBannerNotice, FollowsTheDecision)
{
    struct Case {
        UpdateDecision decision;
        std::optional<UpdateBanner::Notice> notice;
    };
    const Case cases[] = {
        {UpdateDecision::available(QStringLiteral("1.4.2")),
         UpdateBanner::Notice{QStringLiteral("Kavo 1.4.2 is available."), false}},
        {UpdateDecision::required(QStringLiteral("a newer version")),
         UpdateBanner::Notice{
             QStringLiteral("Update to Kavo a newer version to start new recordings. Current uploads continue."), true}},
        // A version from a service answer is put in as it is, never read as a placeholder.
        {UpdateDecision::required(QStringLiteral("%1 <b>2</b>")),
         UpdateBanner::Notice{
             QStringLiteral("Update to Kavo %1 <b>2</b> to start new recordings. Current uploads continue."), true}},
        {UpdateDecision{}, std::nullopt},
        {UpdateDecision::deferred(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateBanner::notice(c.decision), c.notice) << c.decision.version.toStdString();
}

using UpdateBannerView = ModelTest;

TEST_F(UpdateBannerView, ShownOnlyWhileThereIsNews)
{
    QWidget pane;
    auto* layout = new QVBoxLayout(&pane);
    auto* banner = new UpdateBanner(studio());
    layout->addWidget(banner);
    pane.show();
    EXPECT_FALSE(banner->isVisible());
    studio().setUpdate(UpdateDecision::available(QStringLiteral("2.0")));
    EXPECT_TRUE(banner->isVisible());
    auto* text = banner->findChild<QLabel*>(QStringLiteral("updateText"));
    EXPECT_EQ(text->text(), QStringLiteral("Kavo 2.0 is available."));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    studio().setUpdate(UpdateDecision::deferred());
    EXPECT_FALSE(banner->isVisible());
}

} // namespace kavo::test
