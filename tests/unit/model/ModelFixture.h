#pragma once

#include "Kavo/model/Studio.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeDesktopControls.h"
#include "fakes/FakeFloatingBar.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeWindowServer.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace kavo::test {

// Points the one settings store at a fresh folder, before anything of the test reads it:
// test processes run side by side and must not share a settings file.
class TemporarySettings {
public:
    TemporarySettings()
    {
        EXPECT_TRUE(m_folder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path());
    }
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

// A model on fake services, made on first use so that a test can store settings first.
class ModelTest : public ::testing::Test {
protected:
    Studio& studio()
    {
        if (!m_studio) {
            StudioServices services{screen, windows, clock, credentials, controls,
                                    [this](Studio&) {
                                        auto made = std::make_unique<FakeFloatingBar>();
                                        bar = made.get();
                                        return std::unique_ptr<FloatingBar>(std::move(made));
                                    }};
            addServices(services);
            m_studio = std::make_unique<Studio>(CaptureJournal(journalDirectory()), services);
        }
        return *m_studio;
    }

    // Lets a fixture hand the model services the fakes above leave out.
    virtual void addServices(StudioServices&) {}
    // Where the model keeps its library; a fixture may name one that does not exist yet.
    virtual QString journalDirectory() { return library.path(); }
    // Ends the model before the services a fixture added go away.
    void dropStudio() { m_studio.reset(); }

    TemporarySettings settings;
    QTemporaryDir library;
    FakeScreenCapture screen;
    FakeWindowServer windows;
    FakeClock clock;
    FakeCredentialStore credentials;
    FakeDesktopControls controls;
    FakeFloatingBar* bar = nullptr; // made by the model on first use

private:
    std::unique_ptr<Studio> m_studio;
};

} // namespace kavo::test
