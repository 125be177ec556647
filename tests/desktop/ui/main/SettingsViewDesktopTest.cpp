// The Settings window on a real model paired with the service stand-in over real HTTP.
#include "Kavo/ui/main/SettingsRow.h"
#include "Kavo/ui/main/SettingsView.h"
#include "Kavo/ui/main/DemoView.h"
#include "Kavo/ui/main/WindowRouter.h"
#include "Kavo/platform/task/Clock.h"

#include "desktop/model/StudioDesktopFixture.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

namespace kavo::test {

namespace {

class SettingsOnTheDesktop : public StudioDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        studio->setServer(service.origin());
    }

    // Paired over HTTP the way a setup link's code pairs, without the command loop.
    void pair()
    {
        studio->endpoint = studio->validatedEndpoint();
        code = service.issuePairingCode().code;
        const QJsonObject reply = runTask(studio->post(
            QStringLiteral("pair"), {{"code", code}, {"persistent", true}, {"deviceName", "Kavo"}}));
        runTask(studio->remember(reply));
        studio->token.reset();
    }

    SettingsView& show()
    {
        view = std::make_unique<SettingsView>(*studio, [this](const QString& id) { opened << id; });
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    QAbstractButton* button(const char* name) { return view->findChild<QAbstractButton*>(QString::fromLatin1(name)); }

    service::ServiceStandIn service;
    QString code;
    QStringList opened;
    std::unique_ptr<SettingsView> view;
};

} // namespace

TEST_F(SettingsOnTheDesktop, DisconnectRevokesAtTheServiceAndShowsTheUnpairedFace)
{
    pair();
    const QString device = studio->identity->deviceId;
    SettingsView& settings = show();
    EXPECT_EQ(settings.accountRow()->title(), QStringLiteral("Paired with 127.0.0.1"));
    ASSERT_TRUE(button("disconnect")->isVisible());
    QTest::mouseClick(button("disconnect"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !studio->paired() && !studio->busy(); }, 20000));
    EXPECT_TRUE(service.device(device)->revoked);
    EXPECT_EQ(settings.accountRow()->title(), QStringLiteral("Not paired"));
    EXPECT_EQ(settings.accountRow()->detail(),
              QStringLiteral("Open a setup link from your agent or from Connections in the Kavo console."));
    EXPECT_FALSE(button("disconnect")->isVisible());
}

TEST_F(SettingsOnTheDesktop, CheckForUpdatesAsksTheServiceForItsVersions)
{
    pair();
    studio->updateManifest = QUrl(service.origin() + QStringLiteral("/downloads/mac.json"));
    service.setVersions(QStringLiteral("9.1.0"));
    show();
    QTest::mouseClick(button("checkForUpdates"), Qt::LeftButton);
    const service::LoggedRequest request = runTask(service.awaitRequest(QStringLiteral("version")));
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(QTest::qWaitFor([&] { return studio->update() == UpdateDecision::available(QStringLiteral("9.1.0")); }, 10000));
}

TEST_F(SettingsOnTheDesktop, CopyLeavesTheBundleWithoutSecretsOnTheClipboard)
{
    pair();
    show();
    QTest::mouseClick(button("copySupportBundle"), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    const QJsonDocument bundle = QJsonDocument::fromJson(copied.toUtf8());
    ASSERT_TRUE(bundle.isObject()) << copied.toStdString();
    EXPECT_TRUE(bundle.object().value(QStringLiteral("paired")).toBool());
    for (const QString& secret : {studio->identity->accessToken, studio->identity->refreshToken, code,
                                  studio->identity->deviceId})
        EXPECT_FALSE(copied.contains(secret)) << "a secret on the clipboard";
    EXPECT_EQ(studio->status(),
              QStringLiteral("Support bundle copied. It contains versions, capture IDs, stages and timings only."));
}

TEST_F(SettingsOnTheDesktop, OpenAsksForTheDemoWindowAndCtrlWCloses)
{
    SettingsView& settings = show();
    QTest::mouseClick(button("openDemo"), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("demo")});
    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    QTest::keyClick(&settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !settings.isVisible(); }, 2000));
}

TEST_F(SettingsOnTheDesktop, OpenTwiceGivesOneDemoWindowRaised)
{
    WindowRouter router;
    router.registerWindow(WindowRouter::demoId, [] { return new DemoView(Clock::system()); });
    SettingsView settings(*studio, [&router](const QString& id) { router.open(id); });
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    auto* open = settings.findChild<QAbstractButton*>(QStringLiteral("openDemo"));
    QTest::mouseClick(open, Qt::LeftButton);
    QWidget* demo = router.window(WindowRouter::demoId);
    ASSERT_TRUE(demo);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(demo));
    QTest::mouseClick(demo->findChild<QAbstractButton*>(QStringLiteral("createDemoItem")), Qt::LeftButton);
    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(router.window(WindowRouter::demoId), demo);
    int demos = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        demos += qobject_cast<DemoView*>(top) && top->isVisible() ? 1 : 0;
    EXPECT_EQ(demos, 1);
    EXPECT_TRUE(QTest::qWaitForWindowActive(demo)) << "raised in front of Settings";
    EXPECT_EQ(demo->findChild<QLabel*>(QStringLiteral("counter"))->text(), QStringLiteral("1 demo items created"));
    router.close(WindowRouter::demoId);
}

} // namespace kavo::test
