#include "Kavo/ui/bar/ConsoleLink.h"

#include "Kavo/platform/shared/KavoLog.h"

#include <QDesktopServices>

namespace kavo {

bool ConsoleLink::opens(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool ConsoleLink::open(const QUrl& url)
{
    if (!opens(url)) {
        // Only the scheme: the rest of the address may carry anything.
        qCWarning(kavoLog(), "console link not opened: not an http or https address (scheme \"%s\")",
                  qPrintable(url.scheme().left(32)));
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace kavo
