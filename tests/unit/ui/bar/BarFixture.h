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

// A bar around the model on fakes, with the system's picker as well, each made on first use so
// that a test can set its switches and settings first.
class BarTest : public ModelTest {
protected:
    ~BarTest() override
    {
        m_panel.reset();
        dropStudio();
    }

    void addServices(StudioServices& services) override { services.contentPicker = &picker; }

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

    FakeContentPicker picker;

    QStringList arguments{QStringLiteral("kavo")};
    FakePanelHints hints;
    int mainOpened = 0;
    int settingsOpened = 0;

private:
    std::unique_ptr<FloatingBarPanel> m_panel;
};

} // namespace kavo::test
