#pragma once

#include <QRect>

#include <optional>

namespace kavo {

// The always-on-top floating bar, as the model uses it: made on first use with the one
// model and kept for the whole run. Its panel is left out of every capture unless sharing
// is turned on for a moment. Showing or hiding it twice leaves it in that state.
class FloatingBar {
public:
    virtual ~FloatingBar() = default;

    // Fits the panel to its content and brings it to the front without activating the
    // application; the first time without a saved position, centred at the top of the
    // primary screen's available area.
    virtual void show() = 0;
    virtual void hide() = 0;
    // Fits the panel to its content's current size.
    virtual void resize() = 0;
    // True lets captures show the panel; false (the default) keeps it out of them.
    virtual void setSharing(bool sharing) = 0;
    // False until the first show().
    virtual bool isVisible() const = 0;
    // The panel's frame in global points while it is visible.
    virtual std::optional<QRect> frameOnScreen() const = 0;
};

} // namespace kavo
