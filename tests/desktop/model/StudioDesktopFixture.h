#pragma once

#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/platform/linux/DesktopWorkspace.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"

#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeDesktopControls.h"
#include "fakes/FakeFloatingBar.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace kavo::test {

// The model on the test desktop's capture services and real clock, its settings and library
// in folders of the test's own.
class StudioDesktopTest : public ::testing::Test {
protected:
    StudioDesktopTest()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        StudioServices services{screen, windows, clock, credentials, controls,
                                [](Studio&) { return std::unique_ptr<FloatingBar>(new FakeFloatingBar); }};
        services.workspace = &workspace;
        studio = std::make_unique<Studio>(CaptureJournal(library.path()), services);
    }

    X11ScreenCapture screen;
    X11WindowServer windows;
    SystemClock clock;
    FakeCredentialStore credentials;
    FakeDesktopControls controls;
    DesktopWorkspace workspace;
    QTemporaryDir library;
    std::unique_ptr<Studio> studio;

private:
    QTemporaryDir m_settings;
};

} // namespace kavo::test
