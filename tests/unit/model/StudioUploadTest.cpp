#include "ConnectionFixture.h"

#include "Kavo/platform/Error.h"
#include "Kavo/platform/TransportError.h"
#include "Kavo/platform/shared/KavoHTTPError.h"

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace kavo::test {
namespace {

constexpr qint64 mib4 = 4 * 1'048'576;

// A paired model uploading a file of random bytes as one saved recording.
class StudioUploadTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        pairByCode();
        // The credential's refresh sleeps from now on; any further sleeper is an upload's.
        sleeping();
        capture.id = QUuid::createUuid();
        capture.stage = LocalCapture::Stage::uploading;
        capture.durationMs = 4200;
        capture.width = 1920;
        capture.height = 1080;
    }

    void makeFile(qint64 size)
    {
        bytes.resize(size);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QString path(const QString& step) const
    {
        return QStringLiteral("desktop-upload/") + capture.id.toString(QUuid::WithoutBraces) + QLatin1Char('/') + step;
    }

    QList<QByteArray> chunkOffsets() const
    {
        QList<QByteArray> offsets;
        for (const auto& request : service.requests(path(QStringLiteral("chunk"))))
            offsets.append(request.header("X-Kavo-Offset"));
        return offsets;
    }

    static QString failureText(const std::exception_ptr& error) { return describe(error); }

    struct Outcome {
        bool done = false;
        std::exception_ptr failure;
    };
    // Starts the upload; the outcome is filled in when it ends.
    std::shared_ptr<Outcome> start()
    {
        auto outcome = std::make_shared<Outcome>();
        [](Studio& studio, QString file, LocalCapture capture, std::shared_ptr<Outcome> outcome) -> QCoro::Task<void> {
            try {
                co_await studio.upload(file, capture);
            } catch (...) {
                outcome->failure = std::current_exception();
            }
            outcome->done = true;
        }(studio(), file, capture, outcome);
        return outcome;
    }

    // Runs the upload to its end, moving the fake clock over every retry sleep.
    std::exception_ptr uploadAll()
    {
        const int idle = clock.sleepers();
        const auto outcome = start();
        while (!outcome->done) {
            spinUntil([&] { return outcome->done || clock.sleepers() > idle; }, std::chrono::seconds(30));
            if (!outcome->done && clock.sleepers() > idle)
                clock.advance(std::chrono::seconds(2));
        }
        return outcome->failure;
    }

    LocalCapture capture;
    QTemporaryDir folder;
    QString file = folder.filePath(QStringLiteral("Kavo-UPLOAD.mp4"));
    QByteArray bytes;
};

TEST_F(StudioUploadTest, SendsTheFileInChunksAtTheServicesOffsetsAndCompletes)
{
    makeFile(10'000'000);
    EXPECT_EQ(uploadAll(), nullptr);

    EXPECT_EQ(chunkOffsets(), (QList<QByteArray>{"0", "4194304", "8388608"}));
    const auto chunks = service.requests(path(QStringLiteral("chunk")));
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0].body.size(), mib4);
    EXPECT_EQ(chunks[2].body.size(), 1'611'392);
    EXPECT_EQ(chunks[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(service.uploadedFile(capture.id.toString(QUuid::WithoutBraces)), bytes);
    const auto record = service.upload(capture.id.toString(QUuid::WithoutBraces));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->media.keys(), (QStringList{"durationMs", "height", "width"}));
    EXPECT_EQ(studio().status(), QStringLiteral("Uploading 100%. Local video saved."));

    // Begun again when the service holds every byte: no chunk, and the status stays.
    service.clearRequests();
    studio().setStatus(QStringLiteral("before"));
    EXPECT_EQ(uploadAll(), nullptr);
    EXPECT_TRUE(chunkOffsets().isEmpty());
    EXPECT_EQ(service.requests(path(QStringLiteral("complete"))).size(), 1);
    EXPECT_EQ(studio().status(), QStringLiteral("before"));
}

TEST_F(StudioUploadTest, LayersAreSentWithTheMediaDescription)
{
    makeFile(1000);
    CaptureLayers layers;
    layers.samples.append(CaptureLayers::Sample{});
    capture.layers = layers;
    EXPECT_EQ(uploadAll(), nullptr);
    const auto record = service.upload(capture.id.toString(QUuid::WithoutBraces));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->media.value(QStringLiteral("layers")).toObject(), layers.payload());
}

TEST_F(StudioUploadTest, LostRepliesAreSentThreeTimesThenTheNextUploadResumesWhereTheServiceIs)
{
    makeFile(10'000'000);
    service.script(QStringLiteral("desktop-upload/*/chunk"), {});
    service::ScriptedAnswer lost;
    lost.dropConnection = true;
    lost.carryOut = true;
    lost.times = 3;
    service.script(QStringLiteral("desktop-upload/*/chunk"), lost);

    const std::exception_ptr failure = uploadAll();
    ASSERT_NE(failure, nullptr);
    EXPECT_THROW(std::rethrow_exception(failure), TransportError);
    EXPECT_EQ(chunkOffsets(), (QList<QByteArray>{"0", "4194304", "4194304", "4194304"}));
    EXPECT_TRUE(service.requests(path(QStringLiteral("complete"))).isEmpty());

    service.clearRequests();
    EXPECT_EQ(uploadAll(), nullptr);
    EXPECT_EQ(chunkOffsets(), (QList<QByteArray>{"8388608"}));
    EXPECT_EQ(service.uploadedFile(capture.id.toString(QUuid::WithoutBraces)), bytes);
}

TEST_F(StudioUploadTest, ALostReplyIsSentAgainAfterOneSecond)
{
    makeFile(1000);
    service::ScriptedAnswer lost;
    lost.dropConnection = true;
    service.script(QStringLiteral("desktop-upload/*/chunk"), lost);
    const int idle = clock.sleepers();
    const auto outcome = start();
    ASSERT_TRUE(spinUntil([&] { return chunkOffsets().size() == 1 && clock.sleepers() > idle; }));
    clock.advance(std::chrono::milliseconds(999));
    QCoreApplication::processEvents();
    EXPECT_EQ(chunkOffsets().size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->failure, nullptr) << failureText(outcome->failure).toStdString();
    EXPECT_EQ(chunkOffsets(), (QList<QByteArray>{"0", "0"}));
}

TEST_F(StudioUploadTest, ServiceRefusalsAreThrownAtOnce)
{
    makeFile(1000);
    for (const int status : {500, 503, 429}) {
        SCOPED_TRACE(status);
        service.clearRequests();
        service.script(QStringLiteral("desktop-upload/*/chunk"), refusal(status));
        const std::exception_ptr failure = uploadAll();
        ASSERT_NE(failure, nullptr);
        try {
            std::rethrow_exception(failure);
        } catch (const KavoHTTPError& error) {
            EXPECT_EQ(error.status(), status);
        } catch (...) {
            ADD_FAILURE() << failureText(failure).toStdString();
        }
        EXPECT_EQ(chunkOffsets().size(), 1);
    }
}

TEST_F(StudioUploadTest, AReceiptMayJumpAheadOfTheBytesSent)
{
    makeFile(10'000'000);
    // The service already holds two chunks but its begin answer says none.
    service.script(QStringLiteral("desktop-upload/*/chunk"), {});
    service::ScriptedAnswer lost;
    lost.dropConnection = true;
    lost.carryOut = true;
    lost.times = 3;
    service.script(QStringLiteral("desktop-upload/*/chunk"), lost);
    ASSERT_NE(uploadAll(), nullptr);
    service.clearRequests();
    service::ScriptedAnswer none;
    none.body = QByteArray(R"({"received": 0})");
    none.carryOut = true;
    service.script(QStringLiteral("desktop-upload/*/begin"), none);

    EXPECT_EQ(uploadAll(), nullptr);
    EXPECT_EQ(chunkOffsets(), (QList<QByteArray>{"0", "8388608"}));
    EXPECT_EQ(service.uploadedFile(capture.id.toString(QUuid::WithoutBraces)), bytes);
}

TEST_F(StudioUploadTest, InvalidReceiptsAreRefused)
{
    makeFile(5'000'000);
    struct Case {
        const char* step;
        QByteArray body;
        QString text;
    };
    const QString receipt = QStringLiteral("Invalid upload receipt");
    const QString offset = QStringLiteral("Invalid upload offset");
    const Case cases[] = {
        {"begin", R"({"received": true})", receipt},  {"begin", R"({"received": "0"})", receipt},
        {"begin", R"({"received": 1.5})", receipt},   {"begin", R"({"received": -1})", receipt},
        {"begin", R"({})", receipt},                  {"begin", R"({"received": 5000001})", receipt},
        {"chunk", R"({"received": 0})", offset},      {"chunk", R"({"received": true})", offset},
        {"chunk", R"({"received": 4194303})", offset}, {"chunk", R"({"received": 5000001})", offset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        service.clearRequests();
        service::ScriptedAnswer answer;
        answer.body = c.body;
        answer.carryOut = false;
        service.script(QStringLiteral("desktop-upload/*/") + QLatin1String(c.step), answer);
        const std::exception_ptr failure = uploadAll();
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failureText(failure), c.text);
        EXPECT_TRUE(service.requests(path(QStringLiteral("complete"))).isEmpty());
        EXPECT_LE(chunkOffsets().size(), 1);
    }
}

TEST_F(StudioUploadTest, ARecordingWithoutDurationIsNotUploaded)
{
    makeFile(1000);
    capture.durationMs = 0;
    const std::exception_ptr failure = uploadAll();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failureText(failure), QStringLiteral("Capture duration unavailable. Local video saved."));
    EXPECT_TRUE(service.requests(path(QStringLiteral("begin"))).isEmpty());
}

} // namespace
} // namespace kavo::test
