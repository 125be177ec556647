#pragma once

#include <QIcon>

namespace kavo {

// The application's icon: the one built into the program, else a drawn camera aperture, so
// that the tray never shows an empty icon.
class KavoIcon {
public:
    static inline const QString resource = QStringLiteral(":/icons/Kavo.png");

    static QIcon load(const QString& path = resource);
    // The aperture stand-in, in the tray's colours.
    static QIcon aperture();
};

} // namespace kavo
