// Upload of a 256 MiB recording in 4 MiB chunks to the service stand-in on loopback, through
// Studio::upload (begin, 64 chunks, complete) side by side with one `curl` process posting the
// same begin, chunks and complete over one kept-alive connection, in the same run, and with Qt's
// HTTP client alone and a bare socket posting the same requests from memory (what Qt's client
// and what the loopback take without Kavo's request path). The stand-in runs in a child process
// (this program with --serve), so the resident memory measured here is Kavo's alone: the growth
// of the peak over the resident size before each upload.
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
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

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

// Processor time of this process so far, user and system, in seconds.
double processorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sends begin, every chunk at its offset and complete, one after another, through
// post(step, content type, body, offset); false at the first request not answered 200.
template <typename Post>
bool postEach(Post& post, const QByteArray& begin, const QList<QByteArray>& chunks)
{
    if (!post(QStringLiteral("begin"), "application/json", begin, std::nullopt))
        return false;
    for (qsizetype index = 0; index < chunks.size(); ++index) {
        if (!post(QStringLiteral("chunk"), "application/octet-stream", chunks[index],
                  std::optional<qint64>(qint64(index) * CaptureTransfer::readSize)))
            return false;
    }
    return post(QStringLiteral("complete"), "application/json", "{}", std::nullopt);
}

// Posts begin, every chunk and complete for one capture id with a plain QNetworkAccessManager,
// the bodies from memory and Qt's defaults: Qt's client alone, without Kavo's request path.
bool postWithQt(QNetworkAccessManager& manager, const QString& origin, const QString& token, const QString& id,
                const QByteArray& begin, const QList<QByteArray>& chunks)
{
    const QString base = origin + QStringLiteral("/local-browser/desktop-upload/") + id + QLatin1Char('/');
    auto post = [&](const QString& step, const QByteArray& type, const QByteArray& body, std::optional<qint64> offset) {
        QNetworkRequest request(QUrl(base + step));
        request.setRawHeader("Content-Type", type);
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("X-Kavo-App-Version", "dev");
        if (offset)
            request.setRawHeader("X-Kavo-Offset", QByteArray::number(*offset));
        QNetworkReply* reply = manager.post(request, body);
        kavo::test::spinUntil([&] { return reply->isFinished(); }, std::chrono::minutes(1));
        const bool answered = reply->isFinished()
                              && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        reply->deleteLater();
        return answered;
    };
    return postEach(post, begin, chunks);
}

// Posts the same requests over one kept-alive QTcpSocket, each written whole at once: HTTP/1.1
// with nothing between the calling thread and the socket, the ceiling of a client in this
// process. Reads only as much of each answer as its Content-Length says.
bool postBare(const QString& origin, const QString& token, const QString& id, const QByteArray& begin,
              const QList<QByteArray>& chunks)
{
    const QUrl url(origin);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(10'000))
        return false;
    auto post = [&](const QString& step, const QByteArray& type, const QByteArray& body, std::optional<qint64> offset) {
        QByteArray head = "POST /local-browser/desktop-upload/" + id.toUtf8() + '/' + step.toUtf8() + " HTTP/1.1\r\n";
        head += "Host: " + url.host().toUtf8() + ':' + QByteArray::number(url.port()) + "\r\n";
        head += "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        head += "Authorization: Bearer " + token.toUtf8() + "\r\nX-Kavo-App-Version: dev\r\n";
        if (offset)
            head += "X-Kavo-Offset: " + QByteArray::number(*offset) + "\r\n";
        socket.write(head + "\r\n");
        socket.write(body);
        QByteArray answer;
        const bool whole = kavo::test::spinUntil([&] {
            answer += socket.readAll();
            const qsizetype end = answer.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const qsizetype field = answer.toLower().indexOf("content-length:");
            const qint64 length = field < 0 || field > end ? 0
                                  : answer.mid(field + 15, answer.indexOf("\r\n", field) - field - 15).trimmed().toLongLong();
            return answer.size() >= end + 4 + length;
        }, std::chrono::minutes(1));
        return whole && answer.startsWith("HTTP/1.1 200");
    };
    return postEach(post, begin, chunks);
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
    const QJsonObject media{{QStringLiteral("width"), 1920}, {QStringLiteral("height"), 1080},
                            {QStringLiteral("durationMs"), 60'000}};
    const QByteArray beginBody = QJsonDocument(QJsonObject{{QStringLiteral("bytes"), print.bytes},
                                                           {QStringLiteral("sha256"), print.sha256},
                                                           {QStringLiteral("media"), media}})
                                     .toJson(QJsonDocument::Compact);
    {
        QFile begin(beginFile);
        if (!begin.open(QIODevice::WriteOnly))
            return 1;
        begin.write(beginBody);
    }
    // The chunks in memory for Qt's client alone (256 MiB, read once here, outside every timing).
    QList<QByteArray> chunks;
    for (const QString& chunkFile : chunkFiles) {
        QFile chunk(chunkFile);
        if (!chunk.open(QIODevice::ReadOnly))
            return 1;
        chunks.append(chunk.readAll());
    }
    QNetworkAccessManager plainQt;

    std::vector<double> kavoMiBs;
    std::vector<double> kavoProcessor;
    std::vector<double> curlMiBs;
    std::vector<double> qtMiBs;
    std::vector<double> bareMiBs;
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
        const double processorBefore = processorSeconds();
        timer.start();
        try {
            kavo::test::runTask(studio.upload(path, capture), std::chrono::minutes(10));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "upload failed: %s\n", error.what());
            return 1;
        }
        kavoMiBs.push_back(mebibytes / (double(timer.nsecsElapsed()) / 1e9));
        kavoProcessor.push_back(processorSeconds() - processorBefore);
        growthMiB.push_back(double(statusKiB("VmHWM") - before) / 1024);

        timer.start();
        if (!postWithQt(plainQt, origin, token, QUuid::createUuid().toString(QUuid::WithoutBraces), beginBody, chunks)) {
            std::fprintf(stderr, "Qt's client alone failed\n");
            return 1;
        }
        qtMiBs.push_back(mebibytes / (double(timer.nsecsElapsed()) / 1e9));

        timer.start();
        if (!postBare(origin, token, QUuid::createUuid().toString(QUuid::WithoutBraces), beginBody, chunks)) {
            std::fprintf(stderr, "the bare socket failed\n");
            return 1;
        }
        bareMiBs.push_back(mebibytes / (double(timer.nsecsElapsed()) / 1e9));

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
    std::printf("%-30s median %8.1f MiB/s  best %8.1f MiB/s\n", "Qt's client alone (memory)", median(qtMiBs),
                *std::max_element(qtMiBs.begin(), qtMiBs.end()));
    std::printf("%-30s median %8.1f MiB/s  best %8.1f MiB/s\n", "bare socket (memory)", median(bareMiBs),
                *std::max_element(bareMiBs.begin(), bareMiBs.end()));
    std::printf("ratio (median): %.3f; of each Studio::upload (%.2f s), the fingerprint alone takes a median %.2f s, the "
                "chunk reads alone %.2f s; its processor time (all threads) is a median %.2f s\n",
                ourMedian / theirMedian, mebibytes / ourMedian, median(fingerprintSeconds), median(chunkSeconds),
                median(kavoProcessor));
    std::printf("peak resident growth during Studio::upload: median %.1f MiB, most %.1f MiB\n", median(growthMiB),
                *std::max_element(growthMiB.begin(), growthMiB.end()));
    return 0;
}
