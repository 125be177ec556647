#pragma once

#include "Kavo/platform/Workspace.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

namespace kavo::test {

// A workspace that remembers what it was asked. Opening and revealing succeed unless the test
// refuses them; a file moved to the Trash goes into a folder of the fake's own, unless the test
// made moving that path fail.
class FakeWorkspace final : public Workspace {
public:
    bool open(const QString& path) override;
    QCoro::Task<bool> reveal(QString path) override;
    QCoro::Task<void> recycle(QString path) override;

    QStringList opened;
    QStringList revealed;
    QStringList recycled; // the paths moved, in order
    bool refuseOpen = false;
    bool refuseReveal = false;
    QSet<QString> failingRecycles; // paths whose move fails with recycleFailure
    static inline const QString recycleFailure = QStringLiteral("The Trash is not available.");

    // Where moved files are now.
    QString trash() const { return m_trash.path(); }

private:
    QTemporaryDir m_trash;
};

} // namespace kavo::test
