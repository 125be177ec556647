#include "FakeWorkspace.h"

#include "Kavo/platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavo::test {

bool FakeWorkspace::open(const QString& path)
{
    opened << path;
    return !refuseOpen;
}

QCoro::Task<bool> FakeWorkspace::reveal(QString path)
{
    revealed << path;
    co_return !refuseReveal;
}

QCoro::Task<void> FakeWorkspace::recycle(QString path)
{
    if (failingRecycles.contains(path))
        throw Error(QStringLiteral("Kavo.Workspace"), 1, recycleFailure);
    const QString target = QDir(m_trash.path()).filePath(QFileInfo(path).fileName());
    if (!QFile::rename(path, target))
        throw Error(QStringLiteral("Kavo.Workspace"), 2, QStringLiteral("No such file"));
    recycled << path;
    co_return;
}

} // namespace kavo::test
