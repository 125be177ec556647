#pragma once

#include "unit/model/ModelFixture.h"

#include "fakes/FakeContentPicker.h"

#include "FakePanelHints.h"
#include "Kavo/ui/bar/FloatingBarPanel.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>

namespace kavo::test {

inline CaptureSource sourceOf(const QString& id, const QString& title)
{
    CaptureSource source;
    source.id = id;
    source.title = title;
    return source;
}

// A bar around a model on fakes (with the system's picker), each made on first use so that a
// test can set its switches and settings first.
class BarTest : public ::testing::Test {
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
            services.contentPicker = &picker;
            m_studio = std::make_unique<Studio>(CaptureJournal(library.path()), services);
        }
        return *m_studio;
    }

    FloatingBarPanel& panel()
    {
        if (!m_panel) {
            BarScenes scenes{[this] { ++mainOpened; }, [this] { ++settingsOpened; }};
            m_panel = std::make_unique<FloatingBarPanel>(studio(), &hints, scenes, arguments);
        }
        return *m_panel;
    }
    void dropPanel() { m_panel.reset(); }

    static CaptureSource window(const QString& id, const QString& title) { return sourceOf(id, title); }

    // The visible button of the widget's tree with this text or accessible name.
    static QAbstractButton* button(const QWidget& root, const QString& name)
    {
        for (QAbstractButton* candidate : root.findChildren<QAbstractButton*>())
            if (candidate->text() == name || candidate->accessibleName() == name)
                return candidate;
        return nullptr;
    }

    TemporarySettings settings;
    QTemporaryDir library;
    FakeScreenCapture screen;
    FakeWindowServer windows;
    FakeClock clock;
    FakeCredentialStore credentials;
    FakeDesktopControls controls;
    FakeContentPicker picker;
    FakeFloatingBar* bar = nullptr; // made by the model on first use

    QStringList arguments{QStringLiteral("kavo")};
    FakePanelHints hints;
    int mainOpened = 0;
    int settingsOpened = 0;

private:
    std::unique_ptr<Studio> m_studio;
    std::unique_ptr<FloatingBarPanel> m_panel;
};

} // namespace kavo::test
