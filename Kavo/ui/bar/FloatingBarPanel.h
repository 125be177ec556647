#pragma once

#include "Kavo/model/FloatingBar.h"
#include "Kavo/ui/bar/BarScenes.h"

#include <QPointer>
#include <QStringList>

#include <functional>

#include <memory>
#include <optional>

namespace kavo {

class BarWindow;
class BarWindowExclusion;
class FloatingBarView;
class GlassBackdrop;
class PanelHints;
class Studio;

// The floating bar of the desktop: its window, glass and content, made once by the model.
// The window is kept out of every capture, never takes focus, is on every desktop, and keeps
// the place the user drags it to under "KavoFloatingBar" across runs.
class FloatingBarPanel final : public FloatingBar {
public:
    static inline const QString positionKey = QStringLiteral("KavoFloatingBar");

    // hints: the window system's panel hints (none: only what the toolkit's flags give).
    // The glass switches are read from arguments.
    FloatingBarPanel(Studio& studio, PanelHints* hints, BarScenes scenes, QStringList arguments);
    ~FloatingBarPanel() override;

    // What the application hands the model as StudioServices::makeBar.
    static std::function<std::unique_ptr<FloatingBar>(Studio&)> maker(PanelHints* hints, BarScenes scenes,
                                                                      QStringList arguments);

    void show() override;
    void hide() override;
    void resize() override;
    void setSharing(bool sharing) override;
    bool isVisible() const override { return m_visible; }
    std::optional<QRect> frameOnScreen() const override;

    BarWindow& window() const { return *m_window; }
    FloatingBarView& view() const { return *m_view; }
    GlassBackdrop& backdrop() const { return *m_backdrop; }

    // Re-reads --blur and --tint and repaints; each show() runs it 50 ms later, once the
    // window manager and compositor have taken the window on.
    void tuneGlass();

private:
    void place();
    void savePosition() const;
    std::optional<QPoint> savedPosition() const;

    PanelHints* m_hints;
    const QStringList m_arguments;
    FloatingBarView* m_view;
    GlassBackdrop* m_backdrop;
    std::unique_ptr<BarWindow> m_window;
    std::unique_ptr<BarWindowExclusion> m_exclusion;
    bool m_visible = false;
    bool m_compositing = false;
};

} // namespace kavo
