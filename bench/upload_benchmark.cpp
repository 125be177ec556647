// Upload of a 256 MiB recording in 4 MiB chunks to the service stand-in on loopback, through
// Studio::upload (begin, 64 chunks, complete) side by side with one `curl` process posting the
// same begin, chunks and complete over one kept-alive connection, in the same run. The stand-in
// runs in a child process (this program with --serve), so the resident memory measured here is
// Kavo's alone: the growth of the peak over the resident size before each upload.
//
//   upload_benchmark [rounds]     (default 3 rounds; temporary files under $TMPDIR)

#include "RecordingFile.h"

#include "Kavo/capture/CaptureTransfer.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Clock.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeDesktopControls.h"
#include "fakes/FakeFloatingBar.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeWindowServer.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using kavo::CaptureTransfer;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Makes the peak resident size start again from the present one.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

int serve()
{
    kavo::service::ServiceStandIn service;
    service.setCredentialLifetimes(std::chrono::hours(24), std::chrono::hours(48));
    if (!service.listen())
        return 1;
    const auto code = service.issuePairingCode();
    std::printf("%s %s\n", qPrintable(service.origin()), qPrintable(code.code));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The curl configuration posting begin, every chunk and complete for one capture id.
QByteArray curlConfig(const QString& origin, const QString& token, const QString& id, const QString& beginFile,
                      const QStringList& chunkFiles, const QString& emptyFile)
{
    const QString base = origin + QStringLiteral("/local-browser/desktop-upload/") + id + QLatin1Char('/');
    QByteArray config;
    auto request = [&](const QString& url, const QString& type, const QString& file, std::optional<qint64> offset) {
        if (!config.isEmpty())
            config += "next\n";
        config += "url = \"" + url.toUtf8() + "\"\n";
        config += "silent\nshow-error\nfail\noutput = /dev/null\n";
        config += "header = \"Authorization: Bearer " + token.toUtf8() + "\"\n";
        config += "header = \"X-Kavo-App-Version: dev\"\n";
        // No "Expect: 100-continue": the stand-in never sends the interim answer curl waits for.
        config += "header = \"Expect:\"\n";
        config += "header = \"Content-Type: " + type.toUtf8() + "\"\n";
        if (offset)
            config += "header = \"X-Kavo-Offset: " + QByteArray::number(*offset) + "\"\n";
        config += "data-binary = \"@" + file.toUtf8() + "\"\n";
    };
    request(base + QStringLiteral("begin"), QStringLiteral("application/json"), beginFile, std::nullopt);
    for (int index = 0; index < chunkFiles.size(); ++index)
        request(base + QStringLiteral("chunk"), QStringLiteral("application/octet-stream"), chunkFiles[index],
                qint64(index) * CaptureTransfer::readSize);
    request(base + QStringLiteral("complete"), QStringLiteral("application/json"), emptyFile, std::nullopt);
    return config;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--serve")
        return serve();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const qint64 size = CaptureTransfer::uploadLimit;

    QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.filePath(QStringLiteral("settings")));
    const QString path = folder.filePath(QStringLiteral("video.mp4"));
    QStringList chunkFiles;
    const bool written = kavo::bench::writeRecordingFile(path, size, [&](const QByteArray& block) {
        QFile chunk(folder.filePath(QStringLiteral("chunk-%1").arg(chunkFiles.size())));
        if (!chunk.open(QIODevice::WriteOnly) || chunk.write(block) != block.size())
            return false;
        chunkFiles.append(chunk.fileName());
        return true;
    });
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    const QString emptyFile = folder.filePath(QStringLiteral("empty.json"));
    {
        QFile empty(emptyFile);
        if (!empty.open(QIODevice::WriteOnly))
            return 1;
        empty.write("{}");
    }

    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!kavo::test::spinUntil([&] { return service.canReadLine(); }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    const QStringList served = QString::fromUtf8(service.readLine()).trimmed().split(QLatin1Char(' '));
    const QString origin = served.value(0);

    kavo::test::FakeScreenCapture screen;
    kavo::test::FakeWindowServer windows;
    kavo::test::FakeCredentialStore credentials;
    kavo::test::FakeDesktopControls controls;
    kavo::StudioServices services{screen, windows, kavo::Clock::system(), credentials, controls, [](kavo::Studio&) {
                                      return std::unique_ptr<kavo::FloatingBar>(std::make_unique<kavo::test::FakeFloatingBar>());
                                  }};
    kavo::Studio studio(kavo::CaptureJournal(folder.filePath(QStringLiteral("library"))), services);
    studio.endpoint = QUrl(origin);
    const QJsonObject paired = kavo::test::runTask(studio.post(
        QStringLiteral("pair"), {{QStringLiteral("code"), served.value(1)},
                                 {QStringLiteral("persistent"), true},
                                 {QStringLiteral("deviceName"), QStringLiteral("Mac")}}));
    const QString token = paired.value(QStringLiteral("accessToken")).toString();
    studio.token = token;

    const auto print = kavo::test::runTask(CaptureTransfer::fingerprint(path));
    kavo::LocalCapture capture;
    capture.stage = kavo::LocalCapture::Stage::uploading;
    capture.durationMs = 60'000;
    capture.width = 1920;
    capture.height = 1080;
    const QString beginFile = folder.filePath(QStringLiteral("begin.json"));
    {
        QFile begin(beginFile);
        if (!begin.open(QIODevice::WriteOnly))
            return 1;
        const QJsonObject media{{QStringLiteral("width"), 1920}, {QStringLiteral("height"), 1080},
                                {QStringLiteral("durationMs"), 60'000}};
        begin.write(QJsonDocument(QJsonObject{{QStringLiteral("bytes"), print.bytes},
                                              {QStringLiteral("sha256"), print.sha256},
                                              {QStringLiteral("media"), media}})
                        .toJson(QJsonDocument::Compact));
    }

    std::vector<double> kavoMiBs;
    std::vector<double> curlMiBs;
    std::vector<double> growthMiB;
    std::vector<double> fingerprintSeconds;
    std::vector<double> chunkSeconds;
    const double mebibytes = double(size) / (1024 * 1024);
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        // The first of the two reads of the file, alone: begin needs the digest.
        timer.start();
        kavo::test::runTask(CaptureTransfer::fingerprint(path));
        fingerprintSeconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        // The second read alone, chunk by chunk as the upload reads it.
        timer.start();
        for (qint64 offset = 0; offset < size; offset += CaptureTransfer::readSize)
            kavo::test::runTask(CaptureTransfer::chunk(path, offset, CaptureTransfer::readSize));
        chunkSeconds.push_back(double(timer.nsecsElapsed()) / 1e9);

        capture.id = QUuid::createUuid();
        const qint64 before = statusKiB("VmRSS");
        resetPeak();
        timer.start();
        try {
            kavo::test::runTask(studio.upload(path, capture), std::chrono::minutes(10));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "upload failed: %s\n", error.what());
            return 1;
        }
        kavoMiBs.push_back(mebibytes / (double(timer.nsecsElapsed()) / 1e9));
        growthMiB.push_back(double(statusKiB("VmHWM") - before) / 1024);

        QProcess curl;
        curl.setProcessChannelMode(QProcess::ForwardedChannels);
        timer.start();
        curl.start(QStringLiteral("curl"), {QStringLiteral("--config"), QStringLiteral("-")});
        curl.write(curlConfig(origin, token, QUuid::createUuid().toString(QUuid::WithoutBraces), beginFile, chunkFiles,
                              emptyFile));
        curl.closeWriteChannel();
        if (!kavo::test::spinUntil([&] { return curl.state() == QProcess::NotRunning; }, std::chrono::minutes(10))
            || curl.exitCode() != 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        curlMiBs.push_back(mebibytes / (double(timer.nsecsElapsed()) / 1e9));
    }
    service.kill();
    service.waitForFinished();

    const double ourMedian = median(kavoMiBs);
    const double theirMedian = median(curlMiBs);
    std::printf("file: 256 MiB in 64 chunks of 4 MiB to the stand-in on loopback, %d rounds\n", rounds);
    std::printf("%-30s median %8.1f MiB/s  best %8.1f MiB/s\n", "Studio::upload", ourMedian,
                *std::max_element(kavoMiBs.begin(), kavoMiBs.end()));
    std::printf("%-30s median %8.1f MiB/s  best %8.1f MiB/s\n", "curl (one connection)", theirMedian,
                *std::max_element(curlMiBs.begin(), curlMiBs.end()));
    std::printf("ratio (median): %.3f; of each Studio::upload (%.2f s), the fingerprint alone takes a median %.2f s, the "
                "chunk reads alone %.2f s\n",
                ourMedian / theirMedian, mebibytes / ourMedian, median(fingerprintSeconds), median(chunkSeconds));
    std::printf("peak resident growth during Studio::upload: median %.1f MiB, most %.1f MiB\n", median(growthMiB),
                *std::max_element(growthMiB.begin(), growthMiB.end()));
    return 0;
}
