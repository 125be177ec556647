#pragma once

#include <QList>
#include <QString>

#include <compare>

namespace kavo {

// A dotted version number that can be ordered: "1.10" is after "1.9", "1.2" and "1.2.0" are
// in order equal, and a text that is not all decimal pieces ("dev") is 0.0.0.
struct AppVersion {
    QList<int> parts;

    explicit AppVersion(const QString& text);

    // Part by part over the longer list, a missing part counting as 0.
    std::weak_ordering operator<=>(const AppVersion& other) const;
    // Equality compares the lists themselves: 1.2 and 1.2.0 are not equal, yet neither is less.
    bool operator==(const AppVersion& other) const { return parts == other.parts; }
};

} // namespace kavo
