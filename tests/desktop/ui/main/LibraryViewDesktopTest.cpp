// The library as the user meets it on the test desktop: a real model with a library of real
// short MP4s, paged, thumbnailed, played, revealed, retried at the service stand-in over real
// HTTP and moved to the test home's Trash.
#include "Kavo/ui/main/DigitCellLabel.h"
#include "Kavo/ui/main/LibraryView.h"
#include "Kavo/ui/main/RecordingRow.h"
#include "Kavo/ui/main/Theme.h"

#include "desktop/model/FileManagerStandIn.h"
#include "desktop/model/StudioDesktopFixture.h"
#include "fakes/FakeUrlHandler.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

// The most saturated colour in the row's thumbnail cell: FFmpeg's test picture is bright bars,
// the film symbol grey on grey.
int saturationOfThumbnail(RecordingRow& row)
{
    const QImage shot = row.grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QRect cell(QPoint(int(20 * ratio), int((row.height() / 2 - 16) * ratio)), QSize(int(58 * ratio), int(32 * ratio)));
    int most = 0;
    for (int y = cell.top(); y <= cell.bottom(); y += 2)
        for (int x = cell.left(); x <= cell.right(); x += 2)
            most = std::max(most, shot.pixelColor(x, y).hsvSaturation());
    return most;
}

// What each watched row showed in its thumbnail cell right after it was first drawn.
class FirstDrawings : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* row = qobject_cast<RecordingRow*>(watched);
        if (row && event->type() == QEvent::Paint && !seen.contains(row) && !m_pending.contains(row)) {
            m_pending.insert(row);
            // After the paint has ended, and before anything else has happened since.
            QTimer::singleShot(0, this, [this, row] { seen.insert(row, saturationOfThumbnail(*row)); });
        }
        return false;
    }

    QHash<RecordingRow*, int> seen;

private:
    QSet<RecordingRow*> m_pending;
};

class LibraryOnTheDesktop : public StudioDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        studio->setServer(service.origin());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    }

    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        studio->retryTask.cancel();
        runTask(studio->retryTask.join());
    }

    // One second of FFmpeg's test picture, encoded once per test and copied for each recording.
    QString sampleVideo()
    {
        if (!m_sample.isEmpty())
            return m_sample;
        m_sample = m_scratch.filePath(QStringLiteral("sample.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "1", "-pix_fmt",
                      "yuv420p", "-c:v", "libx264", m_sample});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
        return m_sample;
    }

    // A recording in the library, its video copied in unless it is to be missing.
    LocalCapture addRecording(LocalCapture::Stage stage, int minutesAgo, bool withVideo = true)
    {
        LocalCapture capture;
        capture.id = QUuid::createUuid();
        capture.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        capture.stage = stage;
        capture.durationMs = 1000;
        capture.width = 320;
        capture.height = 240;
        studio->journal().save(capture);
        if (withVideo)
            EXPECT_TRUE(QFile::copy(sampleVideo(), studio->journal().file(capture)));
        return capture;
    }

    // Twelve recordings, newest first: one still being recorded, the rest saved.
    QList<LocalCapture> twelve()
    {
        QList<LocalCapture> made;
        made << addRecording(LocalCapture::Stage::recording, 0, false);
        for (int index = 1; index < 12; ++index)
            made << addRecording(LocalCapture::Stage::saved, index);
        studio->setRecent(studio->journal().load());
        return made;
    }

    LibraryView& show()
    {
        auto* layout = new QVBoxLayout(&window);
        m_view = new LibraryView(*studio);
        layout->addWidget(m_view);
        window.resize(820, 520);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return *m_view;
    }

    QAbstractButton* rowButton(RecordingRow* row, const char* name)
    {
        return row->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    QAbstractButton* pagerButton(const char* name) { return m_view->findChild<QAbstractButton*>(QString::fromLatin1(name)); }
    QString range() { return m_view->findChild<DigitCellLabel*>(QStringLiteral("range"))->text(); }

    // Pairs over HTTP without connecting, as the library's retry needs.
    void pairWithoutConnecting()
    {
        studio->endpoint = studio->validatedEndpoint();
        const QJsonObject reply = runTask(studio->post(
            QStringLiteral("pair"), {{"code", service.issuePairingCode().code}, {"persistent", true}, {"deviceName", "Kavo"}}));
        runTask(studio->remember(reply));
        studio->token.reset();
    }

    service::ServiceStandIn service;
    FakeUrlHandler opener;
    QWidget window;

private:
    QTemporaryDir m_scratch;
    QString m_sample;
    LibraryView* m_view = nullptr;
};

} // namespace

TEST_F(LibraryOnTheDesktop, PagesThroughTwelveWithThumbnailsOnFinishedRows)
{
    const QList<LocalCapture> made = twelve();
    LibraryView& view = show();

    struct Page {
        const char* range;
        bool previous;
        bool next;
    };
    const Page pages[] = {{"1\u20135 of 12", false, true}, {"6\u201310 of 12", true, true}, {"11\u201312 of 12", true, false}};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(range(), QString::fromUtf8(pages[index].range));
        EXPECT_EQ(pagerButton("previousPage")->isEnabled(), pages[index].previous);
        EXPECT_EQ(pagerButton("nextPage")->isEnabled(), pages[index].next);
        const QList<RecordingRow*> rows = view.rows();
        ASSERT_EQ(rows.size(), index < 2 ? 5 : 2);
        EXPECT_EQ(rows.first()->item().id, made.at(index * 5).id) << "newest first";
        // Every finished row on the page gets its picture; the one being recorded never does.
        for (RecordingRow* row : rows) {
            if (row->item().stage == LocalCapture::Stage::recording)
                continue;
            EXPECT_TRUE(QTest::qWaitFor([&] { return saturationOfThumbnail(*row) > 150; }, 20000))
                << "no thumbnail drawn";
        }
        if (index == 0) {
            RecordingRow* recording = rows.first();
            EXPECT_LT(saturationOfThumbnail(*recording), 60) << "the film symbol";
            EXPECT_FALSE(studio->thumbnails().contains(recording->item().id));
            EXPECT_FALSE(rowButton(recording, "play")->isEnabled());
            EXPECT_FALSE(rowButton(recording, "delete")->isEnabled());
            EXPECT_TRUE(rowButton(recording, "reveal")->isEnabled());
        }
        if (pages[index].next)
            QTest::mouseClick(pagerButton("nextPage"), Qt::LeftButton);
    }
    // Back from the last page, one page at a time.
    QTest::mouseClick(pagerButton("previousPage"), Qt::LeftButton);
    EXPECT_EQ(range(), QStringLiteral("6\u201310 of 12"));
}

TEST_F(LibraryOnTheDesktop, TheWindowIsDrawnWithTheFilmSymbolAndTheThumbnailsFollow)
{
    for (int index = 0; index < 3; ++index)
        addRecording(LocalCapture::Stage::saved, index);
    studio->setRecent(studio->journal().load());
    auto* layout = new QVBoxLayout(&window);
    auto* view = new LibraryView(*studio);
    layout->addWidget(view);
    FirstDrawings drawings;
    const QList<RecordingRow*> rows = view->rows();
    ASSERT_EQ(rows.size(), 3);
    for (RecordingRow* row : rows)
        row->installEventFilter(&drawings);
    window.resize(820, 520);
    window.show();

    // The first paint does not wait for the decodes; each picture comes in after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawings.seen.size() == rows.size(); }, 20000));
    for (RecordingRow* row : rows) {
        EXPECT_LT(drawings.seen.value(row), 60) << "the film symbol first";
        EXPECT_TRUE(QTest::qWaitFor([&] { return saturationOfThumbnail(*row) > 150; }, 20000)) << "no thumbnail drawn";
    }
}

TEST_F(LibraryOnTheDesktop, PlayOnAMissingVideoSaysSoAndPlaysAPresentOne)
{
    const LocalCapture present = addRecording(LocalCapture::Stage::saved, 1);
    const LocalCapture missing = addRecording(LocalCapture::Stage::saved, 2, false);
    studio->setRecent(studio->journal().load());
    LibraryView& view = show();
    ASSERT_EQ(view.rows().size(), 2);
    QTest::mouseClick(rowButton(view.rows().at(0), "play"), Qt::LeftButton);
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(studio->journal().file(present))});
    QTest::mouseClick(rowButton(view.rows().at(1), "play"), Qt::LeftButton);
    EXPECT_EQ(studio->status(),
              QStringLiteral("Could not open the local video. Use Show in the file manager to inspect it."));
    EXPECT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(view.rows().size(), 2) << "the row itself does not change";
    Q_UNUSED(missing);
}

TEST_F(LibraryOnTheDesktop, RevealHandsTheFileToTheFileManager)
{
    FileManagerStandIn fileManager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    twelve();
    LibraryView& view = show();
    // Also for the recording still being made.
    RecordingRow* recording = view.rows().first();
    QTest::mouseClick(rowButton(recording, "reveal"), Qt::LeftButton);
    const QString uri = QUrl::fromLocalFile(studio->journal().file(recording->item())).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fileManager.shown == QStringList{uri}; }, 10000))
        << fileManager.shown.join(QLatin1Char(' ')).toStdString();
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

TEST_F(LibraryOnTheDesktop, DeleteConfirmedMovesTheVideoToTheTrashAndClampsThePage)
{
    twelve();
    LibraryView& view = show();
    // Whoever confirms (the main window) moves the recording to the Trash through the model.
    QObject::connect(&view, &LibraryView::deleteRequested, &view,
                     [this](const LocalCapture& capture) { runTask(studio->deleteLocal(capture)); });
    QTest::mouseClick(pagerButton("nextPage"), Qt::LeftButton);
    QTest::mouseClick(pagerButton("nextPage"), Qt::LeftButton);
    ASSERT_EQ(range(), QStringLiteral("11\u201312 of 12"));
    for (int left = 2; left > 0; --left) {
        RecordingRow* last = view.rows().last();
        const LocalCapture gone = last->item();
        const QString video = studio->journal().file(gone);
        QTest::mouseClick(rowButton(last, "delete"), Qt::LeftButton);
        EXPECT_FALSE(QFile::exists(video));
        const QString trashed = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Trash/files/") + gone.fileName();
        EXPECT_TRUE(QFile::exists(trashed)) << trashed.toStdString();
    }
    // The last page emptied: the one before it is shown, the stored page unchanged.
    EXPECT_EQ(studio->recent().size(), 10);
    EXPECT_EQ(range(), QStringLiteral("6\u201310 of 10"));
    EXPECT_EQ(view.page(), 2);
    EXPECT_EQ(view.rows().size(), 5);
    EXPECT_FALSE(pagerButton("nextPage")->isEnabled());
    // The first click corrects it.
    QTest::mouseClick(pagerButton("previousPage"), Qt::LeftButton);
    EXPECT_EQ(range(), QStringLiteral("1\u20135 of 10"));
}

TEST_F(LibraryOnTheDesktop, RetryDisablesEveryRowUntilTheUploadIsInTheLibrary)
{
    pairWithoutConnecting();
    QList<LocalCapture> made;
    for (int index = 0; index < 3; ++index)
        made << addRecording(LocalCapture::Stage::saved, index + 1);
    LocalCapture retried = made.first();
    retried.serverOrigin = studio->server();
    retried.deviceId = studio->identity->deviceId;
    studio->journal().save(retried);
    studio->setRecent(studio->journal().load());
    LibraryView& view = show();
    RecordingRow* row = view.rows().first();
    ASSERT_EQ(row->item().id, retried.id);
    EXPECT_FALSE(rowButton(row, "retry")->isHidden());
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("state"))->text(), QStringLiteral("Not uploaded"));

    // The chunk waits at the stand-in, so the upload is seen under way.
    service.script(QStringLiteral("desktop-upload/*/chunk"), {.delay = 1500ms});
    QTest::mouseClick(rowButton(row, "retry"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return studio->status().startsWith(QStringLiteral("Uploading")); }, 10000))
        << studio->status().toStdString();
    for (RecordingRow* each : view.rows()) {
        EXPECT_FALSE(rowButton(each, "play")->isEnabled());
        EXPECT_FALSE(rowButton(each, "delete")->isEnabled());
        EXPECT_TRUE(rowButton(each, "retry")->isHidden());
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return view.rows().first()->findChild<QLabel*>(QStringLiteral("state"))->text()
                == QStringLiteral("In your library");
        },
        30000))
        << studio->status().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowButton(view.rows().first(), "play")->isEnabled(); }, 10000));
    bool completed = false;
    for (const service::LoggedRequest& request : service.requests())
        completed = completed || (request.servicePath.endsWith(QStringLiteral("/complete")) && request.status == 200);
    EXPECT_TRUE(completed) << "the stand-in has the whole video";
}

} // namespace kavo::test
