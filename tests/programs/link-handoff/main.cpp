// Hands a kavo-mac: link to the running instance over the session bus, as a second start of
// the application does: exit 0 when the first took it, 1 when none is running, 2 when this
// process became the first itself. Usage: kavo_link_handoff <name> <link>
#include "Kavo/platform/linux/session/DBusLinkHandoff.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 64;
    kavo::DBusLinkHandoff handoff(QDBusConnection::sessionBus(), arguments.at(1));
    if (handoff.handOff(QUrl(arguments.at(2))))
        return 0;
    return handoff.claim() ? 2 : 1;
}
