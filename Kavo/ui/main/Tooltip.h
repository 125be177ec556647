#pragma once

#include <QString>

namespace kavo {

// Tooltips of outside text (window titles, the server, status): Qt takes a tooltip that
// looks like markup as rich text, so the text is escaped and wrapped to show as written.
class Tooltip {
public:
    Tooltip() = delete;

    static QString plain(const QString& text);
};

} // namespace kavo
