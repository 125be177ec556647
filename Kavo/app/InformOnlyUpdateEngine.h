#pragma once

#include "Kavo/app/UpdateEngine.h"

namespace kavo {

// The update component of this platform. It never downloads, installs or runs code: the
// model's own version check and the main window's banner with its download link tell the
// user, and the distribution's package manager installs. It asks its delegate nothing.
class InformOnlyUpdateEngine final : public UpdateEngine {
public:
    void start(Delegate& delegate) override;
    bool started() const { return m_delegate != nullptr; }

private:
    Delegate* m_delegate = nullptr;
};

} // namespace kavo
