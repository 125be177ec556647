// The update banner on a real model that asks the service stand-in over real HTTP.
#include "Kavo/ui/main/UpdateBanner.h"

#include "desktop/model/StudioDesktopFixture.h"
#include "fakes/FakeUrlHandler.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace kavo::test {

namespace {

class UpdateBannerOnTheDesktop : public StudioDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        studio->setServer(service.origin());
        studio->endpoint = studio->validatedEndpoint();
        studio->updateManifest = QUrl(service.origin() + QStringLiteral("/downloads/mac.json"));
    }

    // The banner between two blocks of the pane, as the main window places it.
    UpdateBanner& show()
    {
        auto* layout = new QVBoxLayout(&pane);
        layout->setSpacing(10);
        layout->addWidget(above = new QLabel(QStringLiteral("above")));
        layout->addWidget(banner = new UpdateBanner(*studio));
        layout->addWidget(below = new QLabel(QStringLiteral("below")));
        layout->addStretch(1);
        pane.resize(700, 300);
        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
        return *banner;
    }

    QString text() { return banner->findChild<QLabel*>(QStringLiteral("updateText"))->text(); }

    service::ServiceStandIn service;
    QWidget pane;
    QLabel* above = nullptr;
    QLabel* below = nullptr;
    UpdateBanner* banner = nullptr;
};

} // namespace

TEST_F(UpdateBannerOnTheDesktop, AnAnswerOfANewerVersionShowsItAvailable)
{
    show();
    service.setVersions(QStringLiteral("9.1.0"));
    runTask(studio->checkForUpdate(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }, 5000));
    EXPECT_EQ(text(), QStringLiteral("Kavo 9.1.0 is available."));
}

TEST_F(UpdateBannerOnTheDesktop, ARefusalForAnOldVersionShowsItRequired)
{
    show();
    service.setVersions(QStringLiteral("9.1.0"), QStringLiteral("9.0.0"));
    try {
        runTask(studio->post(QStringLiteral("diagnostics"), {{"event", "e"}, {"code", "c"}, {"appVersion", "dev"}}));
    } catch (...) {
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }, 5000));
    EXPECT_TRUE(text().startsWith(QStringLiteral("Update to Kavo "))) << text().toStdString();
    EXPECT_TRUE(text().endsWith(QStringLiteral(" to start new recordings. Current uploads continue.")));
}

TEST_F(UpdateBannerOnTheDesktop, NoNewsLeavesNoGap)
{
    show();
    QWidget bare;
    auto* layout = new QVBoxLayout(&bare);
    layout->setSpacing(10);
    auto* bareAbove = new QLabel(QStringLiteral("above"));
    auto* bareBelow = new QLabel(QStringLiteral("below"));
    layout->addWidget(bareAbove);
    layout->addWidget(bareBelow);
    layout->addStretch(1);
    bare.resize(700, 300);
    bare.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare));
    for (const UpdateDecision& decision : {UpdateDecision{}, UpdateDecision::deferred()}) {
        studio->setUpdate(UpdateDecision::available(QStringLiteral("9.1.0")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return below->y() > bareBelow->y(); }, 2000));
        studio->setUpdate(decision);
        EXPECT_TRUE(QTest::qWaitFor([&] { return below->y() == bareBelow->y(); }, 2000))
            << below->y() << " vs " << bareBelow->y();
    }
}

TEST_F(UpdateBannerOnTheDesktop, DownloadOpensThePageOnceAndChangesNothing)
{
    FakeUrlHandler browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    show();
    studio->setUpdate(UpdateDecision::available(QStringLiteral("9.1.0")));
    const QString status = studio->status();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }, 2000));
    QTest::mouseClick(banner->findChild<QAbstractButton*>(QStringLiteral("download")), Qt::LeftButton);
    EXPECT_EQ(browser.opened, QList<QUrl>{Studio::downloadPage()});
    EXPECT_EQ(studio->update(), UpdateDecision::available(QStringLiteral("9.1.0")));
    EXPECT_EQ(studio->status(), status);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

} // namespace kavo::test
