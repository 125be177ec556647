#include "TemporaryHome.h"

#include "Kavo/capture/CaptureJournal.h"
#include "Kavo/platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gmock/gmock.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {

namespace {

using Stage = LocalCapture::Stage;

const QDateTime day0 = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

LocalCapture capture(const char* id, QDateTime createdAt = day0, Stage stage = Stage::saved)
{
    LocalCapture record;
    record.id = uuid(id);
    record.createdAt = createdAt;
    record.stage = stage;
    record.width = 1280;
    record.height = 720;
    return record;
}

LocalCapture fullCapture()
{
    LocalCapture record = capture("0b9e3c1a-5d4f-4e2a-9c7b-1f2e3d4c5b6a",
                                  QDateTime(QDate(2026, 3, 1), QTime(12, 0, 5, 250), Qt::UTC), Stage::uploading);
    record.durationMs = 61234;
    record.width = 2216;
    record.height = 1440;
    record.serverOrigin = QStringLiteral("https://agent.example");
    record.deviceId = QStringLiteral("dev-42");
    CaptureLayers layers;
    layers.samples = {
        {0, {{0.1, 0.12, 0.8, 0.76, 0.0039, QStringLiteral("window")}}},
        {1250,
         {{0.1, 0.12, 0.8, 0.76, 0.0039, QStringLiteral("window")}, {0.5, 0.5, 0.25, 0.1, 0, QStringLiteral("popup")}}},
    };
    record.layers = layers;
    return record;
}

QJsonObject fileObject(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

QStringList idsOf(const QList<LocalCapture>& captures)
{
    QStringList ids;
    for (const LocalCapture& record : captures)
        ids.append(LocalCapture::upperText(record.id));
    return ids;
}

// Files larger than the limit cannot be written while it holds, whoever the test runs as.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

class CaptureJournalTest : public test::TemporaryHome {
protected:
    CaptureJournal journal;
    QString folder() const { return home() + QStringLiteral("/Movies/Kavo"); }
};

} // namespace

TEST_F(CaptureJournalTest, LivesInMoviesKavoOfHomeAndNamesFilesByUpperCaseId)
{
    EXPECT_EQ(journal.directory, folder());
    const LocalCapture record = capture("0b9e3c1a-5d4f-4e2a-9c7b-1f2e3d4c5b6a");
    EXPECT_EQ(record.fileName(), QStringLiteral("Kavo-0B9E3C1A-5D4F-4E2A-9C7B-1F2E3D4C5B6A.mp4"));
    EXPECT_EQ(journal.file(record), folder() + QStringLiteral("/Kavo-0B9E3C1A-5D4F-4E2A-9C7B-1F2E3D4C5B6A.mp4"));
    EXPECT_EQ(LocalCapture::lowerText(record.id), QStringLiteral("0b9e3c1a-5d4f-4e2a-9c7b-1f2e3d4c5b6a"));
    EXPECT_FALSE(QFileInfo::exists(folder())) << "naming files touches nothing";
}

TEST_F(CaptureJournalTest, SavedManifestReadsBackWithEveryField)
{
    const LocalCapture full = fullCapture();
    journal.save(full);
    EXPECT_EQ(journal.load(), QList<LocalCapture>{full});

    const QJsonObject written = fileObject(folder() + QStringLiteral("/0B9E3C1A-5D4F-4E2A-9C7B-1F2E3D4C5B6A.json"));
    EXPECT_EQ(written.value(QLatin1String("id")).toString(), QStringLiteral("0B9E3C1A-5D4F-4E2A-9C7B-1F2E3D4C5B6A"));
    // 2026-03-01T12:00:05.250Z in seconds since 2001-01-01.
    EXPECT_EQ(written.value(QLatin1String("createdAt")).toDouble(), 794059205.25);
    EXPECT_EQ(written.value(QLatin1String("stage")).toString(), QStringLiteral("uploading"));
    EXPECT_EQ(written.value(QLatin1String("layers")).toObject(), full.layers->payload());
}

TEST_F(CaptureJournalTest, AbsentFieldsAreLeftOutAndReadBackAbsent)
{
    const LocalCapture bare = capture("1a2b3c4d-0000-4000-8000-000000000001", day0, Stage::recording);
    journal.save(bare);
    const QJsonObject written = fileObject(journal.manifestFile(bare.id));
    EXPECT_THAT(written.keys(), ::testing::UnorderedElementsAre("id", "createdAt", "stage", "width", "height"));
    const QList<LocalCapture> loaded = journal.load();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0], bare);
    EXPECT_FALSE(loaded[0].durationMs || loaded[0].serverOrigin || loaded[0].deviceId || loaded[0].layers);
}

TEST_F(CaptureJournalTest, FolderIs0700AndManifest0600)
{
    EXPECT_TRUE(journal.load().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/Movies"))) << "listing creates nothing";

    const mode_t savedMask = ::umask(0);
    const LocalCapture record = capture("1a2b3c4d-0000-4000-8000-000000000001");
    journal.save(record);
    ::umask(savedMask);

    EXPECT_EQ(modeOf(home() + QStringLiteral("/Movies")), 0700u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(journal.manifestFile(record.id)), 0600u);
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("1A2B3C4D-0000-4000-8000-000000000001.json")})
        << "no temporary file is left behind";
}

TEST_F(CaptureJournalTest, ReplacingAManifestMakesIt0600AndLeavesTheFolderAlone)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    const LocalCapture record = capture("1a2b3c4d-0000-4000-8000-000000000001");
    writeFile(journal.manifestFile(record.id), "{}");
    ASSERT_EQ(::chmod(QFile::encodeName(journal.manifestFile(record.id)).constData(), 0644), 0);

    journal.save(record);

    EXPECT_EQ(modeOf(folder()), 0755u) << "an existing folder keeps its mode";
    EXPECT_EQ(modeOf(journal.manifestFile(record.id)), 0600u);
    EXPECT_EQ(journal.load(), QList<LocalCapture>{record});
}

TEST_F(CaptureJournalTest, FailedSaveKeepsTheEarlierManifest)
{
    LocalCapture record = capture("1a2b3c4d-0000-4000-8000-000000000001");
    journal.save(record);
    const QByteArray before = readFile(journal.manifestFile(record.id));

    LocalCapture larger = fullCapture();
    larger.id = record.id;
    {
        const FileSizeLimit limit(64);
        EXPECT_THROW(journal.save(larger), SystemError);
    }
    EXPECT_EQ(readFile(journal.manifestFile(record.id)), before);
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    const QString blocked = home() + QStringLiteral("/file");
    writeFile(blocked, "x");
    EXPECT_THROW(CaptureJournal(blocked + QStringLiteral("/Kavo")).save(record), SystemError);
}

TEST_F(CaptureJournalTest, ListsNewestFirstAndTiesInFileNameOrder)
{
    journal.save(capture("30000000-0000-4000-8000-000000000000", day0.addSecs(-60)));
    journal.save(capture("B0000000-0000-4000-8000-000000000000", day0));
    journal.save(capture("10000000-0000-4000-8000-000000000000", day0.addSecs(60)));
    journal.save(capture("A0000000-0000-4000-8000-000000000000", day0));
    journal.save(capture("20000000-0000-4000-8000-000000000000", day0.addMSecs(-1)));

    EXPECT_EQ(idsOf(journal.load()), (QStringList{
                                         "10000000-0000-4000-8000-000000000000",
                                         "A0000000-0000-4000-8000-000000000000",
                                         "B0000000-0000-4000-8000-000000000000",
                                         "20000000-0000-4000-8000-000000000000",
                                         "30000000-0000-4000-8000-000000000000",
                                     }));
}

TEST_F(CaptureJournalTest, DamagedAndMisnamedManifestsAreSkippedWithoutHarmToTheOthers)
{
    const LocalCapture first = capture("11111111-1111-4111-8111-111111111111", day0);
    const LocalCapture second = capture("22222222-2222-4222-8222-222222222222", day0.addSecs(-1));
    journal.save(first);
    journal.save(second);

    const QByteArray good = first.toJson();
    const auto manifest = [](const char* fields) {
        return QByteArray(R"({"id":"33333333-3333-4333-8333-333333333333","createdAt":1,)") + fields + "}";
    };
    struct Bad {
        const char* name;
        QByteArray content;
    };
    const Bad bad[] = {
        {"notes.json", good},
        {"11111111-1111-4111-8111-111111111111.JSON", good},
        {"{11111111-1111-4111-8111-111111111111}.json", good},
        {"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa.json",
         R"({"id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa","createdAt":1,"stage":"saved","width":2,"height":2})"},
        {"44444444-4444-4444-8444-444444444444.json", good},
        {"33333333-3333-4333-8333-333333333333.json", good.left(good.size() / 2)},
        {"55555555-5555-4555-8555-555555555555.json", "[]"},
    };
    for (const Bad& entry : bad)
        writeFile(folder() + QLatin1Char('/') + QLatin1String(entry.name), entry.content);

    // Each of these is written as 3333....json in turn and must be skipped.
    const char* badFields[] = {
        R"("stage":"Saved","width":2,"height":2)",
        R"("stage":"paused","width":2,"height":2)",
        R"("width":2,"height":2)",
        R"("stage":"saved","width":2.5,"height":2)",
        R"("stage":"saved","width":"2","height":2)",
        R"("stage":"saved","width":2,"height":2,"durationMs":1.5)",
        R"("stage":"saved","width":2,"height":2,"deviceId":7)",
        R"("stage":"saved","width":2,"height":2,"layers":{"samples":[{"atMs":0}]})",
        R"("stage":"saved","width":2,"height":2,"layers":{"samples":[{"atMs":0,"rects":[{"x":0}]}]})",
        R"("stage":"saved","width":-2,"height":2)",
        R"("stage":"saved","width":2,"height":-2)",
        R"("stage":"saved","width":2,"height":2,"durationMs":-1)",
        R"("stage":"saved","width":2,"height":2,"layers":{"samples":[{"atMs":0,"rects":[)"
        R"({"x":0,"y":0,"width":1,"height":1,"radius":0,"kind":"sheet"}]}]})",
    };
    const QString third = folder() + QStringLiteral("/33333333-3333-4333-8333-333333333333.json");
    for (const char* fields : badFields) {
        writeFile(third, manifest(fields));
        EXPECT_EQ(journal.load(), (QList<LocalCapture>{first, second})) << fields;
    }
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("66666666-6666-4666-8666-666666666666.json")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder() + QStringLiteral("/77777777-7777-4777-8777-777777777777.json")).constData(), 0600), 0);
    EXPECT_EQ(journal.load(), (QList<LocalCapture>{first, second}));
    EXPECT_TRUE(QFileInfo::exists(third)) << "skipped files are not deleted";
}

TEST_F(CaptureJournalTest, LenientWhereTheFormatAllows)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Extra keys, nulls for optionals, a lower-case id inside, integral numbers written as
    // fractions: all still one valid manifest.
    writeFile(folder() + QStringLiteral("/33333333-AAAA-4333-8333-333333333333.json"),
              R"({"id":"33333333-aaaa-4333-8333-333333333333","createdAt":-0.5,"stage":"interrupted",)"
              R"("width":1.28e3,"height":720.0,"durationMs":null,"serverOrigin":null,"deviceId":null,)"
              R"("layers":null,"thumbnail":"x"})");
    const QList<LocalCapture> loaded = journal.load();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].width, 1280);
    EXPECT_EQ(loaded[0].height, 720);
    EXPECT_EQ(loaded[0].createdAt, LocalCapture::referenceDate().addMSecs(-500));
    EXPECT_EQ(loaded[0].stage, Stage::interrupted);
    EXPECT_FALSE(loaded[0].durationMs);
}

TEST_F(CaptureJournalTest, RecoveryRepairsEachStageLeftByACrash)
{
    struct Case {
        const char* id;
        Stage before;
        Stage after;
    };
    const Case cases[] = {
        {"10000000-0000-4000-8000-000000000001", Stage::recording, Stage::interrupted},
        {"10000000-0000-4000-8000-000000000002", Stage::finalizing, Stage::interrupted},
        {"10000000-0000-4000-8000-000000000003", Stage::uploading, Stage::saved},
        {"10000000-0000-4000-8000-000000000004", Stage::saved, Stage::saved},
        {"10000000-0000-4000-8000-000000000005", Stage::uploaded, Stage::uploaded},
        {"10000000-0000-4000-8000-000000000006", Stage::interrupted, Stage::interrupted},
    };
    QList<LocalCapture> expected;
    QHash<QString, QByteArray> untouched;
    int age = 0;
    for (const Case& c : cases) {
        LocalCapture record = capture(c.id, day0.addSecs(-age++), c.before);
        journal.save(record);
        if (c.before == c.after) {
            // Written by hand with an extra key, so a rewrite would show.
            QByteArray bytes = record.toJson();
            bytes.insert(1, R"("note":"by hand",)");
            writeFile(journal.manifestFile(record.id), bytes);
            untouched.insert(journal.manifestFile(record.id), bytes);
        }
        record.stage = c.after;
        expected.append(record);
    }

    EXPECT_EQ(journal.recover(), expected);
    EXPECT_EQ(journal.load(), expected);
    for (auto it = untouched.cbegin(); it != untouched.cend(); ++it)
        EXPECT_EQ(readFile(it.key()), it.value()) << it.key().toStdString();
}

TEST_F(CaptureJournalTest, RecoveryStopsAtTheFirstFailingWrite)
{
    journal.save(capture("10000000-0000-4000-8000-000000000001", day0, Stage::recording));
    LocalCapture large = fullCapture();
    large.stage = Stage::finalizing;
    large.createdAt = day0.addSecs(-1);
    for (int i = 0; i < 40; ++i)
        large.layers->samples.append(large.layers->samples.last());
    journal.save(large);
    journal.save(capture("10000000-0000-4000-8000-000000000003", day0.addSecs(-2), Stage::uploading));

    {
        const FileSizeLimit limit(1024);
        EXPECT_THROW(journal.recover(), SystemError);
    }
    QList<Stage> stages;
    for (const LocalCapture& record : journal.load())
        stages.append(record.stage);
    EXPECT_EQ(stages, (QList<Stage>{Stage::interrupted, Stage::finalizing, Stage::uploading}));
}

TEST_F(CaptureJournalTest, UploadedCopiesExpireAfterThirtyDays)
{
    const QDateTime now = day0;
    const LocalCapture exactly = capture("10000000-0000-4000-8000-000000000001", now.addDays(-30), Stage::uploaded);
    const LocalCapture older = capture("10000000-0000-4000-8000-000000000002", now.addDays(-30).addSecs(-1), Stage::uploaded);
    const LocalCapture oldSaved = capture("10000000-0000-4000-8000-000000000003", now.addDays(-400), Stage::saved);
    const LocalCapture oldest = capture("10000000-0000-4000-8000-000000000004", now.addDays(-90), Stage::uploaded);

    EXPECT_EQ(CaptureJournal::expired({exactly, older, oldSaved, oldest}, now), (QList<LocalCapture>{older, oldest}));
    EXPECT_EQ(CaptureJournal::expired({exactly}, now, std::chrono::seconds(3600)), QList<LocalCapture>{exactly});
}

TEST_F(CaptureJournalTest, RemovingAManifestLeavesTheVideo)
{
    const LocalCapture record = capture("10000000-0000-4000-8000-000000000001");
    EXPECT_NO_THROW(journal.removeManifest(record)) << "no folder, no manifest: no error";
    journal.save(record);
    writeFile(journal.file(record), "video");
    journal.removeManifest(record);
    EXPECT_FALSE(QFileInfo::exists(journal.manifestFile(record.id)));
    EXPECT_TRUE(QFileInfo::exists(journal.file(record)));
    EXPECT_NO_THROW(journal.removeManifest(record));
}

TEST_F(CaptureJournalTest, AnIdIsTakenByAnyFileOfItsName)
{
    const LocalCapture listed = capture("10000000-0000-4000-8000-000000000001");
    const LocalCapture damaged = capture("10000000-0000-4000-8000-000000000002");
    const LocalCapture orphan = capture("10000000-0000-4000-8000-000000000003");
    const LocalCapture dangling = capture("10000000-0000-4000-8000-000000000004");
    const LocalCapture free = capture("A0000000-0000-4000-8000-00000000000F");
    EXPECT_FALSE(journal.isTaken(listed.id)) << "no folder yet";

    journal.save(listed);
    writeFile(journal.manifestFile(damaged.id), "{");
    writeFile(journal.file(orphan), "video without manifest");
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(journal.file(dangling)).constData()), 0);
    writeFile(folder() + QStringLiteral("/a0000000-0000-4000-8000-00000000000f.json"), "{}");

    EXPECT_EQ(journal.load(), QList<LocalCapture>{listed}) << "the listing alone would allow the others";
    EXPECT_TRUE(journal.isTaken(listed.id));
    EXPECT_TRUE(journal.isTaken(damaged.id));
    EXPECT_TRUE(journal.isTaken(orphan.id));
    EXPECT_TRUE(journal.isTaken(dangling.id));
    EXPECT_FALSE(journal.isTaken(free.id)) << "a lower-case name is another file";
}

} // namespace kavo
