// The library and the update banner in their places in the main window: Delete goes through
// the window's confirmation into the test home's Trash, and a refusal for an old version shows
// the banner and blocks new recordings while the pane keeps no gap without news.
#include "MainWindowDesktopFixture.h"

#include "Kavo/ui/main/ActionCard.h"
#include "Kavo/ui/main/LibraryView.h"
#include "Kavo/ui/main/MainPane.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/PreviewStage.h"
#include "Kavo/ui/main/RecordingRow.h"
#include "Kavo/ui/main/UpdateBanner.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

class PlacesInTheMainWindow : public MainWindowDesktopTest {
protected:
    MainWindow& openWithPlaces()
    {
        router.registerWindow(WindowRouter::mainId,
                              MainWindow::factory(*studio, router,
                                                  StudioPlaces{&UpdateBanner::place, &PreviewStage::place,
                                                               &LibraryView::place}));
        return openWindow();
    }

    LocalCapture addRecording(int minutesAgo)
    {
        LocalCapture capture;
        capture.id = QUuid::createUuid();
        capture.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        capture.stage = LocalCapture::Stage::saved;
        capture.durationMs = 2000;
        capture.width = 320;
        capture.height = 240;
        studio->journal().save(capture);
        QFile video(studio->journal().file(capture));
        EXPECT_TRUE(video.open(QIODevice::WriteOnly));
        video.write("not decoded here");
        return capture;
    }
};

} // namespace

TEST_F(PlacesInTheMainWindow, DeleteConfirmedInTheWindowMovesTheVideoToTheTrash)
{
    for (int index = 0; index < 6; ++index)
        addRecording(index);
    studio->setRecent(studio->journal().load());
    MainWindow& main = openWithPlaces();
    auto* library = main.findChild<LibraryView*>();
    ASSERT_TRUE(library && library->isVisible());
    QTest::mouseClick(library->findChild<QAbstractButton*>(QStringLiteral("nextPage")), Qt::LeftButton);
    EXPECT_EQ(view().page(), 1) << "the window keeps the page";
    ASSERT_EQ(library->rows().size(), 1);
    const LocalCapture gone = library->rows().first()->item();
    QTest::mouseClick(library->rows().first()->findChild<QAbstractButton*>(QStringLiteral("delete")), Qt::LeftButton);
    ASSERT_TRUE(shows([&] { return view().trashConfirmation() != nullptr && view().trashConfirmation()->isVisible(); }));
    QTest::mouseClick(view().trashConfirmation()->findChild<QPushButton*>(QStringLiteral("moveToTrash")), Qt::LeftButton);
    ASSERT_TRUE(shows([&] { return studio->recent().size() == 5; }));
    EXPECT_FALSE(QFile::exists(studio->journal().file(gone)));
    EXPECT_TRUE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                              + QStringLiteral("/Trash/files/") + gone.fileName()));
    // One page left: no pager, the first page shown.
    EXPECT_TRUE(shows([&] { return library->rows().size() == 5; }));
    EXPECT_FALSE(library->findChild<QAbstractButton*>(QStringLiteral("nextPage"))->isVisible());
}

TEST_F(PlacesInTheMainWindow, ARequiredUpdateShowsTheBannerAndBlocksNewRecordings)
{
    const QString notes = openSource(QStringLiteral("Notes"));
    MainWindow& main = openWithPlaces();
    QTest::mouseClick(row(notes), Qt::LeftButton);
    auto* banner = main.findChild<UpdateBanner*>();
    auto* stage = main.findChild<PreviewStage*>();
    ASSERT_TRUE(banner && stage);
    EXPECT_FALSE(banner->isVisible());
    const int stageTop = stage->mapTo(&main, QPoint()).y();

    service.setVersions(QStringLiteral("9.1.0"), QStringLiteral("9.0.0"));
    studio->endpoint = studio->validatedEndpoint();
    try {
        runTask(studio->post(QStringLiteral("diagnostics"), {{"event", "e"}, {"code", "c"}, {"appVersion", "dev"}}));
    } catch (...) {
    }
    ASSERT_TRUE(shows([&] { return banner->isVisible(); }));
    EXPECT_TRUE(shows([&] { return stage->mapTo(&main, QPoint()).y() > stageTop; }));
    ActionCard& card = view().pane().actionCard();
    EXPECT_TRUE(shows([&] { return !card.shareButton().isEnabled() && !card.recordButton().isEnabled(); }));

    // No news again: the stage moves back up, no gap left where the banner was.
    studio->setUpdate(UpdateDecision{});
    EXPECT_TRUE(shows([&] { return !banner->isVisible() && stage->mapTo(&main, QPoint()).y() == stageTop; }))
        << stage->mapTo(&main, QPoint()).y() << " vs " << stageTop;
}

} // namespace kavo::test
