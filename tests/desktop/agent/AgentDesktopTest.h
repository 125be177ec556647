#pragma once

#include "Kavo/agent/ControlAgentDesktop.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/linux/LinuxDesktopControls.h"
#include "Kavo/platform/linux/ocr/TesseractTextRecognizer.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowControl.h"
#include "desktop/FixtureDesktop.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeFloatingBar.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kavo::test {

// The model on the test desktop's real services with the Qt fixture's window, paired with the
// service stand-in over real HTTP: the agent's commands go through the real command loop.
class AgentDesktopTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsFolder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        ASSERT_TRUE(desktop.start());
        ASSERT_TRUE(service.listen());
        // The address the agent reads is built on the default server, whatever the stand-in.
        controls = std::make_unique<LinuxDesktopControls>(
            DesktopControl::Services {desktop.accessibility(), desktop.windows(), windowControl, poster, capture,
                                      recognizer, Clock::system()},
            [] { return Studio::defaultServer; });
        agentDesktop = std::make_unique<ControlAgentDesktop>(windowControl);
        StudioServices services {capture, desktop.windows(), Clock::system(), credentials, *controls,
                                 [](Studio&) { return std::unique_ptr<FloatingBar>(std::make_unique<FakeFloatingBar>()); }};
        studio = std::make_unique<Studio>(CaptureJournal(library.path()), services);
        studio->agentDesktop = agentDesktop.get();
        studio->writeStandardError = [this](const QByteArray& line) { standardError += line; };
        studio->setServer(service.origin());
    }

    void TearDown() override
    {
        if (studio && (studio->connected() || studio->disconnecting))
            runTask(studio->disconnectAndWait());
        if (studio)
            spinUntil([this] { return studio->loop.isFinished(); });
        studio.reset();
    }

    // Selects the source, lets the agent operate it and pairs by a fresh code.
    void share(const CaptureSource& source)
    {
        studio->setSources({source});
        studio->setSelection(source.id);
        studio->setAllowControl(true);
        studio->setCode(service.issuePairingCode().code);
        runTask(studio->pair());
        ASSERT_TRUE(studio->connected()) << studio->status().toStdString();
    }

    service::CommandReply reply(const QString& method, const QJsonArray& args = {})
    {
        const QString id = service.enqueue(method, args, studio->identity->deviceId);
        return runTask(service.awaitReply(id), std::chrono::seconds(60));
    }

    QTemporaryDir settingsFolder;
    QTemporaryDir library;
    FixtureDesktop desktop;
    X11WindowControl windowControl;
    X11EventPoster poster;
    X11ScreenCapture capture;
    TesseractTextRecognizer recognizer;
    FakeCredentialStore credentials;
    service::ServiceStandIn service;
    std::unique_ptr<LinuxDesktopControls> controls;
    std::unique_ptr<ControlAgentDesktop> agentDesktop;
    std::unique_ptr<Studio> studio;
    QByteArray standardError;
};

} // namespace kavo::test
