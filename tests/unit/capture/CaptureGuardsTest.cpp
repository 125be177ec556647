#include "TemporaryHome.h"

#include "Kavo/capture/CaptureGuards.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/shared/KavoHTTPError.h"
#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/WriterError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

namespace kavo {

TEST(CaptureGuards, FreeSpaceRules)
{
    const QString notChecked = QStringLiteral("Could not check free disk space for Movies/Kavo.");
    const QString tooLittle = QStringLiteral("Not enough free disk space to record safely (need 500 MB in Movies/Kavo).");
    const QString diskFull = QStringLiteral("Disk almost full. Recording stopped and the local capture was saved.");
    struct Case {
        std::optional<qint64> freeBytes;
        std::optional<QString> start;
        std::optional<QString> running;
    };
    const Case cases[] = {
        {std::nullopt, notChecked, std::nullopt},
        {0, tooLittle, diskFull},
        {157'286'399, tooLittle, diskFull},
        {157'286'400, tooLittle, std::nullopt},
        {500'000'000, tooLittle, std::nullopt},
        {524'287'999, tooLittle, std::nullopt},
        {524'288'000, std::nullopt, std::nullopt},
        {std::numeric_limits<qint64>::max(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string label = c.freeBytes ? std::to_string(*c.freeBytes) : "unknown";
        EXPECT_EQ(CaptureGuards::startBlocked(c.freeBytes), c.start) << label;
        EXPECT_EQ(CaptureGuards::recordingBlocked(c.freeBytes), c.running) << label;
    }
    EXPECT_EQ(CaptureGuards::watchInterval, std::chrono::seconds(3));
}

class CaptureGuardsOnDisk : public test::TemporaryHome {};

TEST_F(CaptureGuardsOnDisk, FreeBytesAreWhatAnUnprivilegedUserMayWrite)
{
    struct statvfs status {};
    ASSERT_EQ(::statvfs(QFile::encodeName(home()).constData(), &status), 0);
    const auto free = CaptureGuards::freeBytes(home());
    ASSERT_TRUE(free);
    // The file system is shared with the rest of the run, so the figure may move a little.
    EXPECT_NEAR(double(*free), double(status.f_bavail) * double(status.f_frsize), 64.0 * 1024 * 1024);
    EXPECT_LE(*free, qint64(status.f_bfree) * qint64(status.f_frsize));
    EXPECT_FALSE(CaptureGuards::freeBytes(home() + QStringLiteral("/Movies/Kavo"))) << "a missing folder is unknown";
}

namespace {

// Runs a tool; its error output when it fails, nothing when it succeeded.
std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError()).trimmed() + process.errorString();
    return std::nullopt;
}

// A small ext4 file system with half its blocks reserved for root, mounted for the test.
class ReservedExt4 {
public:
    // Why it could not be made, when it could not.
    std::optional<QString> mount()
    {
        if (::geteuid() != 0)
            return QStringLiteral("a loop mount needs root");
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (mkfs.isEmpty())
            return QStringLiteral("mkfs.ext4 is not installed");
        const QString image = m_directory.filePath(QStringLiteral("reserved.img"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024))
            return QStringLiteral("the image could not be made");
        file.close();
        if (auto error = run(mkfs, {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"), QStringLiteral("50"), image}))
            return QStringLiteral("mkfs.ext4 failed: ") + *error;
        if (!QDir(m_directory.path()).mkdir(QStringLiteral("mounted")))
            return QStringLiteral("no mount point");
        if (auto error = run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop,nosuid,nodev,noexec"), image, path()}))
            return QStringLiteral("the loop mount failed: ") + *error;
        m_mounted = true;
        return std::nullopt;
    }

    ~ReservedExt4()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {path()});
    }

    QString path() const { return m_directory.filePath(QStringLiteral("mounted")); }

private:
    QTemporaryDir m_directory;
    bool m_mounted = false;
};

} // namespace

// Blocks reserved for root are free but not writable by the user who records: the figure is
// f_bavail, which tells them apart from f_bfree on a file system that reserves half its blocks.
TEST(CaptureGuardsOnReservedDisk, FreeBytesLeaveOutTheBlocksReservedForRoot)
{
    ReservedExt4 disk;
    if (const auto unavailable = disk.mount())
        GTEST_SKIP() << "no ext4 image with reserved blocks: " << qPrintable(*unavailable);
    struct statvfs status {};
    ASSERT_EQ(::statvfs(QFile::encodeName(disk.path()).constData(), &status), 0);
    const qint64 available = qint64(status.f_bavail) * qint64(status.f_frsize);
    const qint64 free = qint64(status.f_bfree) * qint64(status.f_frsize);
    ASSERT_LT(available, free * 3 / 4) << "the reserve shows";
    EXPECT_EQ(CaptureGuards::freeBytes(disk.path()), available);
}

TEST(CaptureGuards, PresenceOfTheRecordedSource)
{
    using Windows = QList<CaptureGuards::WindowState>;
    using Ids = QList<std::uint32_t>;
    struct Case {
        const char* what;
        Ids windowIDs;
        Ids displayIDs;
        Windows windows;
        Ids displays;
        SourcePresence expected;
    };
    const Case cases[] = {
        {"no ids at all", {}, {}, {}, {}, SourcePresence::present},
        {"window on screen", {7}, {}, {{3, false}, {7, true}}, {1}, SourcePresence::present},
        {"display there", {}, {1}, {}, {2, 1}, SourcePresence::present},
        {"window gone", {7}, {}, {{3, true}}, {1}, SourcePresence::windowClosed},
        {"window minimized or on another desktop", {7}, {}, {{7, false}}, {1}, SourcePresence::windowHidden},
        {"first listing decides", {7}, {}, {{7, false}, {7, true}}, {1}, SourcePresence::windowHidden},
        {"first failing window decides", {8, 7}, {}, {{7, true}, {8, false}}, {1}, SourcePresence::windowHidden},
        {"closed before hidden in id order", {9, 7}, {}, {{7, false}}, {1}, SourcePresence::windowClosed},
        {"display gone", {}, {2}, {}, {1}, SourcePresence::displayDisconnected},
        {"display outranks a closed window", {7}, {2}, {}, {1}, SourcePresence::displayDisconnected},
        {"second display gone", {}, {1, 2}, {}, {1}, SourcePresence::displayDisconnected},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptureGuards::presence(c.windowIDs, c.displayIDs, c.windows, c.displays), c.expected) << c.what;

        // The same judged on the capture service's listing.
        ShareableContent content;
        for (const auto& [id, onScreen] : c.windows)
            content.windows.append({id, QStringLiteral("w"), std::nullopt, QRectF(0, 0, 10, 10), onScreen});
        for (std::uint32_t id : c.displays)
            content.displays.append({id, QRectF(0, 0, 1920, 1080)});
        EXPECT_EQ(CaptureGuards::presence(c.windowIDs, c.displayIDs, content), c.expected) << c.what;
    }
}

TEST(CaptureGuards, PresenceMessages)
{
    EXPECT_EQ(CaptureGuards::message(SourcePresence::present), std::nullopt);
    EXPECT_EQ(CaptureGuards::message(SourcePresence::windowClosed),
              QStringLiteral("The recorded window closed. Recording stopped; the local capture was saved. Choose a "
                             "source and approve a new recording."));
    EXPECT_EQ(CaptureGuards::message(SourcePresence::windowHidden),
              QStringLiteral("The recorded window was minimized or hidden. Recording stopped; the local capture was "
                             "saved. Approve a new recording when it is visible."));
    EXPECT_EQ(CaptureGuards::message(SourcePresence::displayDisconnected),
              QStringLiteral("The recorded display was disconnected. Recording stopped; the local capture was saved."));
}

TEST(CaptureGuards, DescribesStreamErrorsByCodeAndOthersByTheirOwnText)
{
    const QString gone = QStringLiteral(
        "The selected source is no longer available. Recording stopped; any saved capture remains in Movies/Kavo.");
    const QString denied = QStringLiteral(
        "Screen Recording permission was denied or revoked. Allow Kavo to capture the X display (an X11 session "
        "with the Composite, RandR and XFixes extensions), then approve a new recording.");
    const QString notStarted =
        QStringLiteral("Recording did not start. Check Screen Recording permission and that the source is visible.");
    const QString stopped = QStringLiteral(
        "The system stopped the capture. Recording stopped; the local capture was saved. Approve a new recording to continue.");
    struct Case {
        int code;
        QString text;
    } cases[] = {
        {-3815, gone}, {-3814, gone}, {-3813, gone}, {-3806, gone},
        {-3803, denied}, {-3801, denied},
        {-3802, notStarted},
        {-3821, stopped}, {-3817, stopped},
        {-3811, QStringLiteral("Capture failed (-3811). Any saved video remains in Movies/Kavo.")},
        {42, QStringLiteral("Capture failed (42). Any saved video remains in Movies/Kavo.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CaptureGuards::describe(StreamError(c.code, QStringLiteral("platform words"))), c.text);
        // Only the domain and code count, not the C++ type.
        EXPECT_EQ(CaptureGuards::describe(Error(StreamError::errorDomain, c.code, QString())), c.text);
    }

    EXPECT_EQ(CaptureGuards::describe(KavoError(QStringLiteral("Already recording"))), QStringLiteral("Already recording"));
    EXPECT_EQ(CaptureGuards::describe(KavoHTTPError(503)),
              QStringLiteral("Server refused the request (503). Try sharing again; your local files are preserved."));
    EXPECT_EQ(CaptureGuards::describe(WriterError(WriterError::encodingFailed, QStringLiteral("Encoder gave up."))),
              QStringLiteral("Encoder gave up."));
    EXPECT_EQ(CaptureGuards::describe(std::make_exception_ptr(StreamError(-3815, {}))), gone);
    EXPECT_EQ(CaptureGuards::describe(std::runtime_error("plain")), QStringLiteral("plain"));
}

} // namespace kavo
