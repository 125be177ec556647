// Throughput of CaptureTransfer::fingerprint on a 256 MiB file in the page cache, side by side
// with `openssl dgst -sha256` on the same file in the same run.
//
//   fingerprint_benchmark [rounds]     (default 7 rounds; a temporary file under $TMPDIR)

#include "BenchmarkStatistics.h"
#include "RecordingFile.h"
#include "Kavo/capture/CaptureTransfer.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using kavo::CaptureTransfer;

QString opensslDigest(const QString& path)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r"), path});
    if (!openssl.waitForFinished(-1) || openssl.exitCode() != 0)
        return {};
    return QString::fromLatin1(openssl.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const qint64 size = CaptureTransfer::uploadLimit;

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("video.mp4"));
    if (!kavo::bench::writeRecordingFile(path, size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    // The first pass of each brings the file into the page cache.
    const QString ours = kavo::test::runTask(CaptureTransfer::fingerprint(path)).sha256;
    const QString theirs = opensslDigest(path);
    if (ours != theirs) {
        std::fprintf(stderr, "digests differ: %s vs %s\n", qPrintable(ours), qPrintable(theirs));
        return 1;
    }

    std::vector<double> fingerprintMiBs;
    std::vector<double> opensslMiBs;
    const double mebibytes = double(size) / (1024 * 1024);
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        kavo::test::runTask(CaptureTransfer::fingerprint(path));
        fingerprintMiBs.push_back(mebibytes / (double(timer.nsecsElapsed()) / 1e9));

        timer.start();
        opensslDigest(path);
        opensslMiBs.push_back(mebibytes / (double(timer.nsecsElapsed()) / 1e9));
    }

    const double ourMedian = kavo::bench::median(fingerprintMiBs);
    const double theirMedian = kavo::bench::median(opensslMiBs);
    std::printf("file: 256 MiB in the page cache, %d rounds, digest %s\n", rounds, qPrintable(ours));
    std::printf("%-30s median %8.1f MiB/s  best %8.1f MiB/s\n", "CaptureTransfer::fingerprint", ourMedian,
                *std::max_element(fingerprintMiBs.begin(), fingerprintMiBs.end()));
    std::printf("%-30s median %8.1f MiB/s  best %8.1f MiB/s\n", "openssl dgst -sha256", theirMedian,
                *std::max_element(opensslMiBs.begin(), opensslMiBs.end()));
    std::printf("ratio (median): %.3f (target >= 0.9)\n", ourMedian / theirMedian);
    return 0;
}
