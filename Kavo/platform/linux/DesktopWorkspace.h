#pragma once

#include "Kavo/platform/Workspace.h"

namespace kavo {

// The freedesktop workspace: the default application through the desktop's URL handler, the
// file manager over the session bus (org.freedesktop.FileManager1), the Trash of the XDG
// trash specification.
class DesktopWorkspace final : public Workspace {
public:
    bool open(const QString& path) override;
    QCoro::Task<bool> reveal(QString path) override;
    QCoro::Task<void> recycle(QString path) override;
};

} // namespace kavo
