// The agent command loop against the service stand-in on the loopback address: 1,000 cheap
// commands ("currentUrl" of a shared window) enqueued one after another, each timed from its
// enqueue at the stand-in to its result stored there; p50 and p99. In the same run the floor:
// a bare Qt client doing the same poll and result exchange with no work at all. Last, the
// longest stall of the GUI thread's event loop while a slow desktop method (500 ms on a worker
// thread) is relayed.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/command_loop_benchmark [commands]   (default 1000)

#include "Kavo/agent/AgentDesktop.h"
#include "Kavo/capture/CaptureJournal.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/SystemClock.h"

#include "fakes/FakeAgentDesktop.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeDesktopControls.h"
#include "fakes/FakeFloatingBar.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeWindowServer.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kavo;
using namespace kavo::test;
using kavo::service::ServiceStandIn;

namespace {

// The desktop of the stall measurement: a method that takes half a second off the GUI thread.
class SlowDesktop final : public AgentDesktop {
public:
    QCoro::Task<QJsonValue> run(std::shared_ptr<DesktopControl>, QString, QJsonArray) override
    {
        co_await QtConcurrent::run([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
        co_return QJsonValue::Null;
    }
    QJsonValue currentUrl(DesktopControl&) override { return QStringLiteral("https://kavo.example/desktop/app"); }
    DesktopTelemetry telemetry(DesktopControl&) override { return {}; }
    QList<WindowResize::ScreenFrame> screenFrames() override { return {}; }
    QCoro::Task<WindowResize::Outcome> resize(std::shared_ptr<DesktopControl>, QString, QList<WindowResize::ScreenFrame>) override
    {
        co_return WindowResize::Outcome {};
    }
    QCoro::Task<bool> restore(std::shared_ptr<DesktopControl>, WindowResize) override { co_return true; }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Each command's time from enqueue to stored result, in milliseconds.
std::vector<double> timeCommands(ServiceStandIn& service, const QString& device, const QString& method, int count)
{
    std::vector<double> times;
    times.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QString id = service.enqueue(method, {}, device);
        runTask(service.awaitReply(id));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return times;
}

QNetworkRequest request(const QString& origin, const QString& path, const QString& token)
{
    QNetworkRequest r(QUrl(origin + QStringLiteral("/local-browser/") + path));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    r.setRawHeader("X-Kavo-App-Version", "dev");
    if (!token.isEmpty())
        r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    r.setTransferTimeout(30000);
    return r;
}

QCoro::Task<QJsonObject> postJson(QNetworkAccessManager& network, QNetworkRequest r, QJsonObject body)
{
    std::unique_ptr<QNetworkReply> reply(co_await network.post(r, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    co_return QJsonDocument::fromJson(reply->readAll()).object();
}

// The floor: pair, ready, then poll and answer with nothing, until stopped. (Bodies are named:
// GCC 12 mishandles braced temporaries in a co_await's operand.)
QCoro::Task<void> bareClient(QNetworkAccessManager* network, QString origin, QString code, QString* device, bool* stop)
{
    QJsonObject pairBody;
    pairBody.insert(QStringLiteral("code"), code);
    pairBody.insert(QStringLiteral("persistent"), true);
    pairBody.insert(QStringLiteral("deviceName"), QStringLiteral("Mac"));
    const QJsonObject paired = co_await postJson(*network, request(origin, QStringLiteral("pair"), {}), pairBody);
    const QString token = paired.value(QStringLiteral("accessToken")).toString();
    *device = paired.value(QStringLiteral("deviceId")).toString();
    QJsonObject readyBody;
    readyBody.insert(QStringLiteral("captureConsent"), true);
    readyBody.insert(QStringLiteral("control"), false);
    co_await postJson(*network, request(origin, QStringLiteral("ready"), token), readyBody);
    QJsonObject resultBody;
    resultBody.insert(QStringLiteral("value"), QJsonValue::Null);
    resultBody.insert(QStringLiteral("meta"), QJsonObject());
    while (!*stop) {
        const QJsonObject answer = co_await postJson(*network, request(origin, QStringLiteral("poll"), token), QJsonObject());
        const QJsonObject command = answer.value(QStringLiteral("command")).toObject();
        if (command.isEmpty())
            continue;
        const QString path = QStringLiteral("result/") + command.value(QStringLiteral("id")).toString();
        co_await postJson(*network, request(origin, path, token), resultBody);
    }
}

void print(const char* name, const std::vector<double>& times)
{
    std::printf("%-34s p50 %7.3f ms   p99 %7.3f ms\n", name, percentile(times, 0.50), percentile(times, 0.99));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QTemporaryDir library;

    ServiceStandIn service;
    if (!service.listen()) {
        std::fprintf(stderr, "the stand-in did not listen\n");
        return 1;
    }

    // Warm-up and floor first: the bare client.
    QNetworkAccessManager network;
    QString bareDevice;
    bool stopBare = false;
    const QString bareCode = service.issuePairingCode().code;
    auto bare = bareClient(&network, service.origin(), bareCode, &bareDevice, &stopBare);
    if (!spinUntil([&] { return !bareDevice.isEmpty() && service.heldPolls() == 1; }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "the bare client did not poll\n");
        return 1;
    }
    timeCommands(service, bareDevice, QStringLiteral("currentUrl"), 50);
    const std::vector<double> floor = timeCommands(service, bareDevice, QStringLiteral("currentUrl"), count);
    stopBare = true;
    service.enqueue(QStringLiteral("currentUrl"), {}, bareDevice); // lets its last poll go

    // Kavo's loop on fake platform services, a window of process 42 shared with control allowed.
    FakeScreenCapture screen;
    FakeWindowServer windows;
    SystemClock clock;
    FakeCredentialStore credentials;
    FakeDesktopControls controls;
    controls.processOfWindow[7] = 42;
    FakeAgentDesktop desktop;
    StudioServices services {screen, windows, clock, credentials, controls,
                             [](Studio&) { return std::unique_ptr<FloatingBar>(std::make_unique<FakeFloatingBar>()); }};
    Studio studio(CaptureJournal(library.path()), services);
    studio.agentDesktop = &desktop;
    studio.writeStandardError = [](const QByteArray&) {};
    studio.setServer(service.origin());
    CaptureSource window;
    window.id = QStringLiteral("window-7");
    window.title = QStringLiteral("Editor — notes");
    window.windowIDs = {7};
    window.width = 800;
    window.height = 600;
    studio.setSources({window});
    studio.setSelection(window.id);
    studio.setAllowControl(true);
    studio.setCode(service.issuePairingCode().code);
    runTask(studio.pair());
    if (!studio.connected() || !studio.identity) {
        std::fprintf(stderr, "pairing failed: %s\n", qUtf8Printable(studio.status()));
        return 1;
    }
    const QString device = studio.identity->deviceId;
    timeCommands(service, device, QStringLiteral("currentUrl"), 50);
    const std::vector<double> loop = timeCommands(service, device, QStringLiteral("currentUrl"), count);

    std::printf("%d commands, enqueue at the stand-in to the stored result:\n", count);
    print("bare Qt client (floor)", floor);
    print("Kavo command loop", loop);
    const double target = 1.5 * percentile(floor, 0.5) + 1.0;
    std::printf("target p50 <= 1.5 x floor + 1 ms = %.3f ms: %s\n", target,
                percentile(loop, 0.5) <= target ? "met" : "missed");

    // The GUI thread's longest gap between timer ticks while slow desktop methods run.
    SlowDesktop slow;
    studio.agentDesktop = &slow;
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    ticker.start();
    sinceTick.restart();
    for (int i = 0; i < 5; ++i)
        runTask(service.awaitReply(service.enqueue(QStringLiteral("typeText"), {QStringLiteral("hello")}, device)));
    ticker.stop();
    std::printf("longest GUI-thread stall during 5 slow desktop methods (500 ms each): %.3f ms (target < 16 ms)\n",
                double(longest) / 1e6);

    studio.agentDesktop = &desktop;
    runTask(studio.disconnectAndWait());
    return 0;
}
