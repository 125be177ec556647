#pragma once

#include "Kavo/model/FloatingBar.h"

namespace kavo {

// The floating bar of a build without one: it is never on screen, so the model's bar hooks
// and the bar snapshot quietly do nothing.
class AbsentFloatingBar final : public FloatingBar {
public:
    void show() override {}
    void hide() override {}
    void resize() override {}
    void setSharing(bool) override {}
    bool isVisible() const override { return false; }
    std::optional<QRect> frameOnScreen() const override { return std::nullopt; }
};

} // namespace kavo
