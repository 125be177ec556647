#include "WorkspaceModelFixture.h"
#include "unit/capture/TemporaryHome.h"

#include "Kavo/platform/Error.h"
#include "Kavo/platform/linux/DesktopWorkspace.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

const QString movedSentence = QStringLiteral("Local copy moved to Trash. Cloud recordings are unchanged.");

} // namespace

class StudioLibrary : public WorkspaceModelTest {
protected:
    // A recording in the library: its manifest, and its video unless told otherwise.
    LocalCapture add(LocalCapture::Stage stage, std::chrono::seconds age = 0s, bool video = true)
    {
        LocalCapture capture;
        capture.id = QUuid::createUuid();
        capture.createdAt = clock.now().addSecs(-age.count());
        capture.stage = stage;
        capture.width = 640;
        capture.height = 360;
        studio().journal().save(capture);
        if (video) {
            QFile file(studio().journal().file(capture));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("video");
        }
        studio().setRecent(studio().journal().load());
        return capture;
    }

    bool listed(const LocalCapture& capture)
    {
        for (const LocalCapture& entry : studio().recent())
            if (entry.id == capture.id)
                return true;
        return false;
    }

    bool hasVideo(const LocalCapture& capture) { return QFile::exists(studio().journal().file(capture)); }
    bool hasManifest(const LocalCapture& capture) { return QFile::exists(studio().journal().manifestFile(capture.id)); }
};

TEST_F(StudioLibrary, OnlyARecordingThatNothingIsUsingMayBeTouched)
{
    struct Case {
        const char* name;
        LocalCapture::Stage stage;
        bool busy, uploading, isCurrent;
        bool manageable;
    };
    using Stage = LocalCapture::Stage;
    const Case cases[] = {
        {"saved", Stage::saved, false, false, false, true},
        {"uploaded", Stage::uploaded, false, false, false, true},
        {"interrupted", Stage::interrupted, false, false, false, true},
        {"recording", Stage::recording, false, false, false, false},
        {"finalizing", Stage::finalizing, false, false, false, false},
        {"uploading", Stage::uploading, false, false, false, false},
        {"saved while busy", Stage::saved, true, false, false, false},
        {"saved while another uploads", Stage::saved, false, true, false, false},
        {"saved, the current capture", Stage::saved, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalCapture capture = add(c.stage);
        studio().setBusy(c.busy);
        studio().setUploading(c.uploading);
        studio().current = c.isCurrent ? std::optional(capture) : std::nullopt;
        EXPECT_EQ(studio().canManageLocal(capture), c.manageable);

        // Neither play, reveal nor removal goes through when it may not be touched.
        const auto opened = workspace.opened.size();
        const auto revealed = workspace.revealed.size();
        studio().playLocal(capture);
        runTask(studio().revealLocal(capture));
        EXPECT_EQ(workspace.opened.size(), opened + (c.manageable ? 1 : 0));
        EXPECT_EQ(workspace.revealed.size(), revealed + (c.manageable ? 1 : 0));
        if (!c.manageable) {
            runTask(studio().deleteLocal(capture));
            EXPECT_TRUE(hasVideo(capture));
            EXPECT_TRUE(listed(capture));
        }
    }
}

TEST_F(StudioLibrary, PlayAndRevealHandTheVideoToTheDesktop)
{
    const LocalCapture capture = add(LocalCapture::Stage::saved);
    const QString status = studio().status();
    studio().playLocal(capture);
    EXPECT_EQ(workspace.opened, QStringList{studio().journal().file(capture)});
    EXPECT_EQ(studio().status(), status);
    runTask(studio().revealLocal(capture));
    EXPECT_EQ(workspace.revealed, QStringList{studio().journal().file(capture)});

    workspace.refuseOpen = true;
    studio().playLocal(capture);
    EXPECT_EQ(studio().status(), QStringLiteral("Could not open the local video. Use Show in the file manager to inspect it."));
}

TEST_F(StudioLibrary, RemovingMovesTheVideoToTheTrashAndForgetsTheRecording)
{
    const LocalCapture older = add(LocalCapture::Stage::uploaded, 60s);
    const LocalCapture latest = add(LocalCapture::Stage::saved);
    studio().setSaved(studio().journal().file(latest));
    QSignalSpy busy(&studio(), &Studio::busyChanged);

    runTask(studio().deleteLocal(older));
    EXPECT_EQ(workspace.recycled, QStringList{studio().journal().file(older)});
    EXPECT_TRUE(QFile::exists(QDir(workspace.trash()).filePath(older.fileName())));
    EXPECT_FALSE(hasManifest(older));
    EXPECT_FALSE(listed(older));
    EXPECT_EQ(studio().status(), movedSentence);
    EXPECT_EQ(studio().saved(), studio().journal().file(latest)) << "another recording's file stays saved";
    EXPECT_EQ(busy.count(), 2);
    EXPECT_FALSE(studio().busy());

    runTask(studio().deleteLocal(latest));
    EXPECT_FALSE(hasVideo(latest));
    EXPECT_EQ(studio().saved(), std::nullopt);
    EXPECT_TRUE(studio().recent().isEmpty());
}

TEST_F(StudioLibrary, AVideoDeletedByHandStillLetsTheRecordingGo)
{
    const LocalCapture capture = add(LocalCapture::Stage::saved, 0s, false);
    runTask(studio().deleteLocal(capture));
    EXPECT_TRUE(workspace.recycled.isEmpty());
    EXPECT_FALSE(hasManifest(capture));
    EXPECT_EQ(studio().status(), movedSentence);
}

TEST_F(StudioLibrary, AFailedMoveKeepsVideoAndManifest)
{
    const LocalCapture capture = add(LocalCapture::Stage::saved);
    workspace.failingRecycles.insert(studio().journal().file(capture));
    runTask(studio().deleteLocal(capture));
    EXPECT_EQ(studio().status(), QStringLiteral("Could not remove the local copy. ") + FakeWorkspace::recycleFailure);
    EXPECT_TRUE(hasVideo(capture));
    EXPECT_TRUE(hasManifest(capture));
    EXPECT_TRUE(listed(capture));
    EXPECT_FALSE(studio().busy());
}

// Only uploaded copies, and only those older than 30 days to the second, leave at start-up.
TEST_F(StudioLibrary, RetentionTrashesUploadedCopiesOlderThanThirtyDaysOnly)
{
    const std::chrono::seconds month = CaptureJournal::uploadedRetention;
    const LocalCapture oldUploaded = add(LocalCapture::Stage::uploaded, month + 1s);
    const LocalCapture oldWithoutVideo = add(LocalCapture::Stage::uploaded, 40 * 24h, false);
    const LocalCapture exactlyMonth = add(LocalCapture::Stage::uploaded, month);
    QList<LocalCapture> kept = {exactlyMonth};
    for (const auto stage : {LocalCapture::Stage::saved, LocalCapture::Stage::interrupted, LocalCapture::Stage::recording,
                             LocalCapture::Stage::finalizing, LocalCapture::Stage::uploading})
        kept << add(stage, 31 * 24h);
    const LocalCapture failing = add(LocalCapture::Stage::uploaded, 32 * 24h);
    workspace.failingRecycles.insert(studio().journal().file(failing));
    const LocalCapture inUse = add(LocalCapture::Stage::uploaded, 33 * 24h);
    studio().current = inUse;
    kept << failing << inUse;
    const QString status = studio().status();

    runTask(studio().applyRetention());
    EXPECT_FALSE(listed(oldUploaded));
    EXPECT_FALSE(hasManifest(oldUploaded));
    EXPECT_TRUE(QFile::exists(QDir(workspace.trash()).filePath(oldUploaded.fileName())));
    EXPECT_FALSE(hasManifest(oldWithoutVideo));
    for (const LocalCapture& capture : kept) {
        SCOPED_TRACE(LocalCapture::rawValue(capture.stage).toStdString());
        EXPECT_TRUE(listed(capture));
        EXPECT_TRUE(hasVideo(capture));
    }
    EXPECT_EQ(workspace.recycled, QStringList{studio().journal().file(oldUploaded)});
    EXPECT_EQ(studio().status(), status) << "the housekeeping is silent";

    // The one that could not be moved is tried again at the next start-up.
    workspace.failingRecycles.clear();
    studio().current.reset();
    runTask(studio().applyRetention());
    EXPECT_FALSE(listed(failing));
    EXPECT_FALSE(listed(inUse));
}

TEST_F(StudioLibrary, RetentionDoesNothingWhenOffBusyOrRecording)
{
    const LocalCapture old = add(LocalCapture::Stage::uploaded, 40 * 24h);
    struct Case {
        const char* name;
        bool setting, busy, recording;
    };
    const Case cases[] = {{"setting off", false, false, false}, {"busy", true, true, false}, {"recording", true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studio().setAutoTrashUploaded(c.setting);
        studio().setBusy(c.busy);
        studio().setRecording(c.recording);
        runTask(studio().applyRetention());
        EXPECT_TRUE(listed(old));
        EXPECT_TRUE(hasVideo(old));
    }
}

// The desktop's own Trash, in a home of the test's: the video lands in the trash folder of the
// XDG specification, with the record of where it came from.
// The user's data folder need not exist yet.
class DesktopTrash : public TemporaryHome {
protected:
    // Where the desktop keeps its data (the test mode's own folder under the home).
    static QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }
};

TEST_F(DesktopTrash, AMovedVideoIsInTheUsersTrash)
{
    ASSERT_TRUE(dataFolder().startsWith(home()));
    const QString folder = home() + QStringLiteral("/Movies/Kavo");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString video = folder + QStringLiteral("/Kavo-TRASHED.mp4");
    {
        QFile file(video);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("video");
    }
    DesktopWorkspace workspace;
    runTask(workspace.recycle(video));
    EXPECT_FALSE(QFile::exists(video));
    const QString trash = dataFolder() + QStringLiteral("/Trash");
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/files/Kavo-TRASHED.mp4")));
    QFile info(trash + QStringLiteral("/info/Kavo-TRASHED.mp4.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains("Path=" + QFile::encodeName(video)));

    // A file that is not there cannot be moved, and says so.
    EXPECT_THROW(runTask(workspace.recycle(video)), Error);
}

} // namespace kavo::test
