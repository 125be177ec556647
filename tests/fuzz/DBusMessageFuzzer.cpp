// Feeds arbitrary bytes to the D-Bus message reader the way the socket does: messages one
// after another in a stream, each header read from exactly its own bytes and a body only
// when the whole message is there. A message read whole is written again and must read back
// to the same body.

#include "Kavo/platform/linux/atspi/DBusWire.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using kavo::atspi::DBusMessage;
using kavo::atspi::DBusWire;

namespace {

// A heap copy of exactly these bytes, so that the sanitizer sees any read past them.
std::vector<char> exactly(const std::uint8_t* data, std::size_t size)
{
    return std::vector<char>(data, data + size);
}

void checkRoundTrip(const DBusMessage& message)
{
    if (!message.body)
        std::abort();
    QByteArray out;
    if (!DBusWire::appendMethodCall(out, 7, ":1.1", "/a", "org.x.Y", "Z", message.body.get()))
        return; // a body too large to be sent again
    const std::optional<DBusMessage> again = DBusWire::decode(out.constData(), std::size_t(out.size()));
    if (!again || !g_variant_equal(again->body.get(), message.body.get()) || again->signature != message.signature)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    while (size - at >= DBusWire::headerSize) {
        const std::uint8_t* start = data + at;
        const std::size_t available = size - at;
        const std::vector<char> header = exactly(start, DBusWire::headerSize);
        const std::size_t total = DBusWire::messageSize(header.data());
        if (total == 0)
            break;
        const std::size_t bodyOffset = DBusWire::bodyOffset(header.data());
        if (bodyOffset > total)
            std::abort();
        if (available < bodyOffset)
            break;
        const std::vector<char> fields = exactly(start, bodyOffset);
        std::optional<DBusMessage> message = DBusWire::decodeHeader(fields.data(), fields.size());
        if (available < total)
            break;
        const std::vector<char> whole = exactly(start, total);
        if (message && DBusWire::decodeBody(whole.data(), whole.size(), *message))
            checkRoundTrip(*message);
        // Reading it in one go says the same as reading header and body apart.
        const std::optional<DBusMessage> direct = DBusWire::decode(whole.data(), whole.size());
        if (direct.has_value() != (message && message->body))
            std::abort();
        at += total;
    }
    return 0;
}
