#include "Kavo/app/LaunchDiagnostics.h"

#include "Kavo/platform/Error.h"
#include "Kavo/platform/ShareableContent.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {

QString LaunchDiagnostics::listingText(const ShareableContent& content)
{
    return QStringLiteral("ok %1 %2").arg(content.windows.size()).arg(content.displays.size());
}

QString LaunchDiagnostics::listingText(const std::exception_ptr& error)
{
    QString domain = QStringLiteral("Kavo.Error");
    int code = 0;
    if (const auto* known = dynamic_cast<const Error*>(exceptionIn(error))) {
        domain = known->domain();
        code = known->code();
    }
    return QStringLiteral("error %1 %2 %3").arg(domain).arg(code).arg(describe(error));
}

bool LaunchDiagnostics::writeListing(const QString& text, const QString& path)
{
    const QFileInfo target(path);
    QByteArray pattern = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()) + ".XXXXXX";
    // mkstemp creates the file itself (O_EXCL): nothing planted can stand in for it.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    const QByteArray bytes = text.toUtf8();
    bool written = ::fchmod(fd, 0644) == 0;
    qsizetype done = 0;
    while (written && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    written = ::close(fd) == 0 && written;
    if (written && ::rename(pattern.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    ::unlink(pattern.constData());
    return false;
}

QByteArray LaunchDiagnostics::permissionLine(bool granted, const QString& bundle)
{
    return "screen-recording-granted=" + QByteArray(granted ? "true" : "false") + " bundle=" + bundle.toUtf8() + "\n";
}

} // namespace kavo
