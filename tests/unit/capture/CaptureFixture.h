#pragma once

#include "Kavo/capture/Capture.h"
#include "Kavo/capture/CaptureWriter.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/Error.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeWindowServer.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kavo::test {

using namespace std::chrono_literals;

// A task left running while the test acts, and what it came to.
template <typename T>
struct Running {
    std::shared_ptr<detail::Outcome<T>> outcome = std::make_shared<detail::Outcome<T>>();
    bool done() const { return outcome->done; }
    std::exception_ptr error() const { return outcome->error; }
};

template <typename T>
Running<T> launch(QCoro::Task<T> task)
{
    Running<T> running;
    detail::collect(std::move(task), running.outcome);
    return running;
}

inline QString errorText(const std::exception_ptr& error)
{
    return error ? describe(error) : QStringLiteral("(no error)");
}

inline QString domainOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& own) {
        return own.domain();
    } catch (...) {
        return {};
    }
}

// Collects the lines of the application's log while it lives.
class LogLines {
public:
    LogLines()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (s_current && context.category && QByteArray(context.category) == "dev.kavo.Kavo.studio")
            s_current->lines.append(message);
    }
    static inline LogLines* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// A capture on fake services with the real writer. Each stream made gets one complete frame of
// its configured size unless the test scripts streams itself; every task started ends before
// the test does.
class CaptureFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        capture = std::make_unique<Capture>(screen, windows, clock);
        capture->canEncode = [](const CaptureEncoding&) { return true; };
        capture->makeWriter = [this](const QString& path, const CaptureEncoding& encoding) {
            encodings.push_back(encoding);
            paths.append(path);
            if (refuse && refuse(encoding))
                throw KavoError(QStringLiteral("This computer cannot encode the recording."));
            auto writer = std::make_shared<CaptureWriter>(path, encoding);
            writers.push_back(writer);
            return writer;
        };
        capture->onFailureError = [this](std::exception_ptr error) {
            told.append(QStringLiteral("error: ") + describe(error));
        };
        capture->onFailure = [this](QString text) { told.append(QStringLiteral("text: ") + text); };
        screen.onStreamMade = [this](FakeScreenCaptureStream& stream) {
            if (scriptStream) {
                scriptStream(stream);
                return;
            }
            stream.script = {frame(stream)};
        };
    }

    void TearDown() override
    {
        const TaskHandle<void> watch = capture->layerWatch();
        if (capture->stream()) {
            try {
                runTask(capture->stop());
            } catch (...) {
            }
        }
        watch.cancel();
        runTask(watch.join());
        capture.reset();
        QCoreApplication::processEvents();
    }

    // A complete frame of the stream's size, now (or later) on the host clock.
    CaptureFrame frame(const FakeScreenCaptureStream& stream, std::chrono::nanoseconds after = 0ns)
    {
        return FakeScreenCaptureStream::frame(FrameStatus::complete, clock.monotonic() + after,
                                              stream.configuration().width, stream.configuration().height);
    }

    QString file() const { return directory.filePath(QStringLiteral("Kavo-TEST.mp4")); }

    // Starts and lets it finish: the first frame reaches the writer before the clock moves on
    // by one poll of the first-frame wait.
    std::exception_ptr record(const CaptureSource& source)
    {
        auto running = launch(capture->start(source, file()));
        spinUntil([&] { return running.done() || capture->started().has_value(); });
        clock.advance(100ms);
        if (!spinUntil([&] { return running.done(); }))
            ADD_FAILURE() << "the start did not end";
        return running.error();
    }

    // The error of a stop run to its end; nothing when it gave a file.
    std::exception_ptr stopError()
    {
        try {
            runTask(capture->stop());
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Moves the clock one poll of the first-frame wait and lets the posted callbacks run.
    void poll()
    {
        QCoreApplication::processEvents();
        clock.advance(100ms);
        QCoreApplication::processEvents();
    }

    static CaptureSource display(int width, int height)
    {
        return CaptureSource{QStringLiteral("display-1"),
                             QStringLiteral("Entire display 1 (includes other visible apps)"),
                             ContentFilter::forDisplay(1, QRectF(0, 0, width, height)),
                             width,
                             height,
                             {},
                             {1}};
    }

    static CaptureSource windowSource(std::uint32_t windowID, const QRectF& frame)
    {
        return CaptureSource{QStringLiteral("window-%1").arg(windowID),
                             QStringLiteral("Test — Window"),
                             ContentFilter::forWindow(windowID, frame),
                             int(frame.width()),
                             int(frame.height()),
                             {windowID},
                             {}};
    }

    FakeClock clock;
    FakeScreenCapture screen;
    FakeWindowServer windows;
    QTemporaryDir directory;

    // What makeWriter was asked for, and the writers it made.
    std::vector<CaptureEncoding> encodings;
    QStringList paths;
    std::vector<std::shared_ptr<CaptureWriter>> writers;
    std::function<bool(const CaptureEncoding&)> refuse;
    std::function<void(FakeScreenCaptureStream&)> scriptStream;
    // What the failure callbacks were told, in order.
    QStringList told;

    std::unique_ptr<Capture> capture;
};

} // namespace kavo::test
