#pragma once

#include "ConnectionFixture.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/capture/CaptureWriter.h"

#include "fakes/FakeAgentDesktop.h"

#include <QFile>

namespace kavo::test {

// A paired model that carries out the agent's commands from the stand-in, recording the
// display with the real writer on fake streams that deliver one frame each.
class AgentCommandTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        studio().agentDesktop = &desktop;
        studio().freeSpace = [](const QString&) { return std::optional<qint64>(qint64(1) << 40); };
        Capture& capture = studio().capture();
        capture.canEncode = [](const CaptureEncoding&) { return true; };
        capture.makeWriter = [](const QString& path, const CaptureEncoding& encoding) {
            return std::make_shared<CaptureWriter>(path, encoding);
        };
        screen.onStreamMade = [this](FakeScreenCaptureStream& stream) {
            if (framesDelivered)
                stream.script = {FakeScreenCaptureStream::frame(FrameStatus::complete, clock.monotonic(),
                                                                stream.configuration().width,
                                                                stream.configuration().height)};
        };
    }

    void TearDown() override
    {
        ConnectionTest::TearDown();
        if (studio().capture().stream()) {
            try {
                runTask(studio().capture().stop());
            } catch (...) {
            }
        }
    }

    // Paired, a small display shared and the recording approved.
    void share()
    {
        pairByCode();
        const CaptureSource display {QStringLiteral("display-1"), QStringLiteral("Display 1"),
                                     ContentFilter::forDisplay(1, QRectF(0, 0, 64, 36)), 64, 36, {}, {1}};
        studio().setSources({display});
        studio().setSelection(display.id);
        studio().setConsent(true);
    }

    QString device() { return studio().identity ? studio().identity->deviceId : QString(); }

    // Carries out one command and gives its first reply; the fake clock moves only while a
    // start waits for its first frame.
    service::CommandReply carry(const QString& method, const QJsonArray& args = {})
    {
        const QString id = service.enqueue(method, args, device(), {});
        EXPECT_TRUE(spinUntil([&] {
            if (method == QLatin1String("startRecording"))
                firstFrameWait();
            return !service.replies(id).isEmpty();
        }, std::chrono::seconds(60))) << method.toStdString() << " " << standardError.toStdString();
        const QList<service::CommandReply> replies = service.replies(id);
        return replies.isEmpty() ? service::CommandReply {} : replies.first();
    }

    // Moves the fake clock while a start waits for its first frame, once its stream has
    // delivered what it holds (a frame stamped before the clock moved would be too old).
    void firstFrameWait()
    {
        const auto stream = screen.lastStream();
        if (stream && stream->startCount() > 0 && !studio().recording())
            clock.advance(Capture::firstFramePoll);
    }

    // The connection ended after a failed command.
    bool ended()
    {
        return spinUntil([this] { return !studio().connected() && !studio().disconnecting; });
    }

    std::optional<LocalCapture> onDisk(const QUuid& id)
    {
        QFile file(studio().journal().manifestFile(id));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return LocalCapture::fromJson(file.readAll());
    }

    FakeAgentDesktop desktop;
    // Off, new streams deliver nothing, so a start waits for a first frame in vain.
    bool framesDelivered = true;
};

} // namespace kavo::test
