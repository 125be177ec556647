#pragma once

#include "ModelFixture.h"

#include "fakes/FakeContentPicker.h"
#include "fakes/FakeWorkspace.h"

#include "support/RunTask.h"

#include <QCoreApplication>

namespace kavo::test {

// A model on fake services that also has the workspace and the content picker, for the
// source list, the previews and the library. Tasks the model started end before it goes.
class WorkspaceModelTest : public ModelTest {
protected:
    ~WorkspaceModelTest() override
    {
        if (m_studio) {
            m_studio->watchdog.cancel();
            runTask(m_studio->watchdog.join());
        }
        QCoreApplication::processEvents();
    }

    Studio& studio()
    {
        if (!m_studio) {
            StudioServices services{screen, windows, clock, credentials, controls,
                                    [](Studio&) { return std::unique_ptr<FloatingBar>(new FakeFloatingBar); }};
            services.workspace = &workspace;
            services.contentPicker = &picker;
            m_studio = std::make_unique<Studio>(CaptureJournal(library.path()), services);
        }
        return *m_studio;
    }

    // Lets the tasks the model started run as far as they can without the clock moving.
    static void settle()
    {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    FakeWorkspace workspace;
    FakeContentPicker picker;

private:
    std::unique_ptr<Studio> m_studio;
};

} // namespace kavo::test
