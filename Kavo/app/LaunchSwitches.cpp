#include "Kavo/app/LaunchSwitches.h"

namespace kavo {

LaunchSwitches LaunchSwitches::read(const QStringList& arguments)
{
    const QStringList given = arguments.mid(1);
    LaunchSwitches switches;
    if (given.contains(QStringLiteral("--list-sources"))) {
        switches.listSources = true;
        return switches;
    }
    const qsizetype at = given.indexOf(QStringLiteral("--snapshot"));
    if (at >= 0 && at + 1 < given.size())
        switches.snapshot = given.at(at + 1);
    switches.checkPermission = given.contains(QStringLiteral("--check-permission"));
    return switches;
}

} // namespace kavo
