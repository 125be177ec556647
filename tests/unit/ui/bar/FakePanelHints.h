#pragma once

#include "Kavo/platform/PanelHints.h"

#include <QList>
#include <QString>

#include <optional>

namespace kavo::test {

// Panel hints that only remember what they were asked; compositing is the test's to set.
class FakePanelHints final : public PanelHints {
public:
    void beforeMap(std::uint32_t windowID) override { calls << QStringLiteral("before map %1").arg(windowID); }
    void afterMap(std::uint32_t windowID) override { calls << QStringLiteral("after map %1").arg(windowID); }
    bool compositing() const override { return compositor; }
    void setBlurBehind(std::uint32_t, const QRegion& region) override { blurBehind = region; }

    QStringList calls;
    bool compositor = false;
    std::optional<QRegion> blurBehind;
};

} // namespace kavo::test
