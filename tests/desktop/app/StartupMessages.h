#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <cstdint>

struct xcb_connection_t;

namespace kavo::test {

// The desktop's startup notification messages, as a launcher hears them on the root window
// from the moment this is made ("new: ...", "remove: ID=...").
class StartupMessages {
public:
    StartupMessages();
    ~StartupMessages();
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

    // The whole messages so far.
    QList<QByteArray> received();

private:
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_begin = 0;
    std::uint32_t m_more = 0;
    // A message still coming in pieces, by the window that sends it.
    QHash<std::uint32_t, QByteArray> m_partial;
    QList<QByteArray> m_received;
};

} // namespace kavo::test
