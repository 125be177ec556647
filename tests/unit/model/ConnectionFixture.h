#pragma once

#include "ModelFixture.h"

#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/model/DeviceKeychain.h"

#include "fakes/FakeSystemEvents.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace kavo::test {

// Every message of every log category while it lives, with every category switched on.
class AllLogLines {
public:
    AllLogLines()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
        s_current = this;
        m_previous = qInstallMessageHandler(&AllLogLines::handle);
    }
    ~AllLogLines()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList lines;

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (s_current)
            s_current->lines.append(QString::fromUtf8(context.category ? context.category : "") + QStringLiteral(": ")
                                    + message);
    }
    static inline AllLogLines* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// A scripted refusal of the stand-in: a status, a service code, for how many requests (0: all).
inline service::ScriptedAnswer refusal(int status, QString serviceCode = {}, int times = 1)
{
    service::ScriptedAnswer answer;
    answer.status = status;
    answer.serviceCode = std::move(serviceCode);
    answer.times = times;
    return answer;
}

// The stand-in's own answer, after a delay.
inline service::ScriptedAnswer delayed(std::chrono::milliseconds delay)
{
    service::ScriptedAnswer answer;
    answer.delay = delay;
    return answer;
}

// A model on fake services that speaks to the stand-in over real HTTP. The fake wall clock
// starts at the real time, so that the stand-in's expiry dates mean what they say to the
// model; a display is listed and selected, so that sharing can start.
class ConnectionTest : public ModelTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        clock.setNow(QDateTime::currentDateTimeUtc());
        studio().setServer(service.origin());
        studio().updateManifest = QUrl(service.origin() + QStringLiteral("/downloads/mac.json"));
        // The capture service lists the same display, so a listing keeps the selection.
        screen.content.displays = {ShareableDisplay {1, QRectF(0, 0, 1920, 1080)}};
        CaptureSource display;
        display.id = QStringLiteral("display-1");
        display.title = QStringLiteral("Display 1");
        display.displayIDs = {1};
        display.width = 1920;
        display.height = 1080;
        studio().setSources({display});
        studio().setSelection(display.id);
        studio().writeStandardError = [this](const QByteArray& line) { standardError += line; };
        studio().writeDiagnostic = [this](const QByteArray& line) { standardError += line; };
    }

    void TearDown() override
    {
        // Tasks of the connection end before the model goes.
        if (studio().connected() || studio().disconnecting)
            runTask(studio().disconnectAndWait());
        spinUntil([this] { return studio().refreshTask.isFinished() && studio().reconnectTask.isFinished(); },
                  std::chrono::seconds(5));
    }

    // Pairs by a fresh code; the model is then connected.
    service::PairingCode pairByCode()
    {
        const service::PairingCode code = service.issuePairingCode();
        studio().setCode(code.code);
        runTask(studio().pair());
        EXPECT_TRUE(studio().connected()) << studio().status().toStdString();
        return code;
    }

    std::optional<DeviceIdentity> stored(const QString& server)
    {
        return runTask(DeviceKeychain::load(credentials, server));
    }

    // Runs the tasks started for the next turn of the event loop up to their first request.
    static void settle()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    // Lets a refresh or back-off task that was just scheduled begin its sleep.
    void sleeping() { ASSERT_TRUE(spinUntil([this] { return clock.sleepers() > 0; })); }

    int requestCount(const QString& path) const { return int(service.requests(path).size()); }

    service::ServiceStandIn service;
    QByteArray standardError;
};

} // namespace kavo::test
