#pragma once

#include "Kavo/model/FloatingBar.h"

#include <QStringList>

namespace kavo::test {

// A floating bar that only records what it was asked: "show", "hide", "resize",
// "sharing on", "sharing off".
class FakeFloatingBar final : public FloatingBar {
public:
    void show() override
    {
        calls << QStringLiteral("show");
        visible = true;
    }
    void hide() override
    {
        calls << QStringLiteral("hide");
        visible = false;
    }
    void resize() override { calls << QStringLiteral("resize"); }
    void setSharing(bool on) override
    {
        calls << (on ? QStringLiteral("sharing on") : QStringLiteral("sharing off"));
        sharing = on;
    }
    bool isVisible() const override { return visible; }
    std::optional<QRect> frameOnScreen() const override
    {
        return visible ? std::optional<QRect>(QRect(640, 14, 640, 56)) : std::nullopt;
    }

    QStringList calls;
    bool visible = false;
    bool sharing = false;
};

} // namespace kavo::test
