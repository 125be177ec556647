#pragma once

#include <QByteArray>

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace kavo::atspi {

// A reply's value, released with the reply.
struct VariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

enum class DBusMessageType : std::uint8_t {
    invalid = 0,
    methodCall = 1,
    methodReturn = 2,
    error = 3,
    signal = 4,
};

// One message as it came off the bus.
struct DBusMessage {
    DBusMessageType type = DBusMessageType::invalid;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::uint32_t replySerial = 0;
    QByteArray path;
    QByteArray interface;
    QByteArray member;
    QByteArray errorName;
    QByteArray destination;
    QByteArray sender;
    QByteArray signature;
    Variant body; // a tuple of the signature's types; "()" when there is no body; null until read
};

// The D-Bus message format, written and read by hand: GDBus's own marshalling costs more CPU
// per call than the rest of a call together, and sd-bus's more than ours (see AtspiBus).
//
// The reading is built for bytes from programs that may be hostile: the header is read apart
// from the body, so that whoever reads the stream decides from type and serial alone whether
// the body is worth reading at all; arrays of fixed-size values are taken in one piece; names,
// repeated fields and nesting beyond the format's limits are refused.
class DBusWire {
public:
    static constexpr std::uint8_t noReplyExpected = 0x1;
    static constexpr std::uint8_t noAutoStart = 0x2;
    static constexpr std::size_t headerSize = 16;
    static constexpr std::size_t maxMessageSize = std::size_t(128) << 20;

    // Appends a method call (little endian, no auto start). False, and nothing appended, when a
    // name is malformed or the body is no tuple of D-Bus types. The body is not consumed.
    static bool appendMethodCall(QByteArray& out, std::uint32_t serial, const char* destination, const char* path,
                                 const char* interface, const char* member, GVariant* body);
    // Appends the answer to an incoming call: an error when errorName is given, else a return.
    static bool appendReply(QByteArray& out, std::uint32_t serial, const DBusMessage& call, const char* errorName,
                            GVariant* body);

    // The whole message's size from its first headerSize bytes; 0 when they cannot start a
    // message (unknown byte order or version, absurd lengths).
    static std::size_t messageSize(const char* header);
    // Where the body starts, from the first headerSize bytes of a message messageSize() accepts.
    static std::size_t bodyOffset(const char* header);

    // A message's header, from its first bodyOffset() bytes (size of them at hand): type, flags,
    // serial and fields, the body left unread. Nothing when a field is malformed, repeated or
    // missing for the type, or a name breaks the naming rules.
    static std::optional<DBusMessage> decodeHeader(const char* data, std::size_t size);
    // Reads the body of the whole message of exactly size bytes whose header is given; false
    // when it does not match the signature.
    static bool decodeBody(const char* data, std::size_t size, DBusMessage& message);
    // One whole message of exactly size bytes, body and all; nothing when it is malformed.
    static std::optional<DBusMessage> decode(const char* data, std::size_t size);

    // True for a D-Bus signature: a run of complete types within the nesting limits.
    static bool isSignature(const char* signature, std::size_t length);
};

} // namespace kavo::atspi
