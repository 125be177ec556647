#include "FixtureCommands.h"

#include <glib.h>

namespace kavo::fixture {

namespace {

using Handler = std::function<void(const std::string&, const std::string&)>;

gboolean readLine(GIOChannel* channel, GIOCondition condition, gpointer data)
{
    auto* handle = static_cast<Handler*>(data);
    // Nothing more will come (a closed input is not a command to quit).
    if (condition & (G_IO_HUP | G_IO_ERR) && !(condition & G_IO_IN))
        return G_SOURCE_REMOVE;
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR)
        return G_SOURCE_REMOVE;
    if (status == G_IO_STATUS_NORMAL && line) {
        std::string text(line, length);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const auto blank = text.find(' ');
        (*handle)(text.substr(0, blank), blank == std::string::npos ? std::string() : text.substr(blank + 1));
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

} // namespace

void readCommands(Handler handle)
{
    GIOChannel* channel = g_io_channel_unix_new(0);
    g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), readLine, new Handler(std::move(handle)));
}

} // namespace kavo::fixture
