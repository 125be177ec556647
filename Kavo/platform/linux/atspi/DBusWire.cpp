#include "Kavo/platform/linux/atspi/DBusWire.h"

#include <gio/gio.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace kavo::atspi {

namespace {

constexpr int maxArrayNesting = 32;
constexpr int maxStructNesting = 32;
constexpr int maxDepth = 64; // arrays, structs and variants together
constexpr std::uint32_t maxArrayLength = std::uint32_t(64) << 20;
constexpr std::size_t maxSignatureLength = 255;

enum Field : std::uint8_t {
    pathField = 1,
    interfaceField = 2,
    memberField = 3,
    errorNameField = 4,
    replySerialField = 5,
    destinationField = 6,
    senderField = 7,
    signatureField = 8,
    unixFdsField = 9,
};

bool isBasic(char c)
{
    return std::strchr("ybnqiuxtdsog", c) != nullptr && c != '\0';
}

std::size_t alignmentOf(char c)
{
    switch (c) {
    case 'n':
    case 'q':
        return 2;
    case 'b':
    case 'i':
    case 'u':
    case 's':
    case 'o':
    case 'a':
        return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
        return 8;
    default:
        return 1;
    }
}

// The end of the complete type at s, or null when there is none within the limits.
const char* scanType(const char* s, const char* end, int arrays, int structs)
{
    if (s >= end)
        return nullptr;
    const char c = *s;
    if (isBasic(c) || c == 'v')
        return s + 1;
    if (c == 'a') {
        if (arrays >= maxArrayNesting || s + 1 >= end)
            return nullptr;
        if (s[1] != '{')
            return scanType(s + 1, end, arrays + 1, structs);
        if (structs >= maxStructNesting || s + 2 >= end || !isBasic(s[2]))
            return nullptr;
        const char* value = scanType(s + 3, end, arrays + 1, structs + 1);
        if (!value || value >= end || *value != '}')
            return nullptr;
        return value + 1;
    }
    if (c == '(') {
        if (structs >= maxStructNesting)
            return nullptr;
        const char* p = s + 1;
        if (p < end && *p == ')')
            return nullptr; // no empty structs
        while (p < end && *p != ')') {
            p = scanType(p, end, arrays, structs + 1);
            if (!p)
                return nullptr;
        }
        return p < end ? p + 1 : nullptr;
    }
    return nullptr;
}

bool isSingleType(const char* s, std::size_t length)
{
    return length > 0 && scanType(s, s + length, 0, 0) == s + length;
}

// --- writing ---------------------------------------------------------------------------

class Writer {
public:
    explicit Writer(QByteArray& out) : m_out(out), m_start(out.size()) {}

    std::size_t position() const { return std::size_t(m_out.size() - m_start); }
    void pad(std::size_t alignment)
    {
        while (position() % alignment)
            m_out.append('\0');
    }
    void raw(const void* data, std::size_t size) { m_out.append(static_cast<const char*>(data), qsizetype(size)); }
    void u8(std::uint8_t v) { m_out.append(char(v)); }
    void u16(std::uint16_t v)
    {
        pad(2);
        raw(&v, 2);
    }
    void u32(std::uint32_t v)
    {
        pad(4);
        raw(&v, 4);
    }
    void u64(std::uint64_t v)
    {
        pad(8);
        raw(&v, 8);
    }
    void string(const char* s, std::size_t length)
    {
        u32(std::uint32_t(length));
        raw(s, length);
        u8(0);
    }
    void signature(const char* s, std::size_t length)
    {
        u8(std::uint8_t(length));
        raw(s, length);
        u8(0);
    }
    void patch32(std::size_t at, std::uint32_t v) { std::memcpy(m_out.data() + m_start + qsizetype(at), &v, 4); }
    void rollback() { m_out.truncate(m_start); }

private:
    QByteArray& m_out;
    qsizetype m_start;
};

// The host writes little endian only; the format's byte order mark says so.
static_assert(std::endian::native == std::endian::little);

bool writeValue(Writer& w, GVariant* value, int depth);

// The values of a container, each in turn.
bool writeChildren(Writer& w, GVariant* container, int depth)
{
    for (gsize i = 0, n = g_variant_n_children(container); i < n; ++i) {
        GVariant* child = g_variant_get_child_value(container, i);
        const bool ok = writeValue(w, child, depth);
        g_variant_unref(child);
        if (!ok)
            return false;
    }
    return true;
}

bool writeValue(Writer& w, GVariant* value, int depth)
{
    if (depth > maxDepth)
        return false;
    switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BYTE:
        w.u8(g_variant_get_byte(value));
        return true;
    case G_VARIANT_CLASS_BOOLEAN:
        w.u32(g_variant_get_boolean(value) ? 1 : 0);
        return true;
    case G_VARIANT_CLASS_INT16:
        w.u16(std::uint16_t(g_variant_get_int16(value)));
        return true;
    case G_VARIANT_CLASS_UINT16:
        w.u16(g_variant_get_uint16(value));
        return true;
    case G_VARIANT_CLASS_INT32:
        w.u32(std::uint32_t(g_variant_get_int32(value)));
        return true;
    case G_VARIANT_CLASS_UINT32:
        w.u32(g_variant_get_uint32(value));
        return true;
    case G_VARIANT_CLASS_INT64:
        w.u64(std::uint64_t(g_variant_get_int64(value)));
        return true;
    case G_VARIANT_CLASS_UINT64:
        w.u64(g_variant_get_uint64(value));
        return true;
    case G_VARIANT_CLASS_DOUBLE: {
        const double d = g_variant_get_double(value);
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        w.u64(bits);
        return true;
    }
    case G_VARIANT_CLASS_STRING:
    case G_VARIANT_CLASS_OBJECT_PATH: {
        gsize length = 0;
        const char* s = g_variant_get_string(value, &length);
        w.string(s, length);
        return true;
    }
    case G_VARIANT_CLASS_SIGNATURE: {
        gsize length = 0;
        const char* s = g_variant_get_string(value, &length);
        if (length > maxSignatureLength)
            return false;
        w.signature(s, length);
        return true;
    }
    case G_VARIANT_CLASS_VARIANT: {
        GVariant* inner = g_variant_get_variant(value);
        const char* type = g_variant_get_type_string(inner);
        const std::size_t length = std::strlen(type);
        bool ok = length <= maxSignatureLength && isSingleType(type, length);
        if (ok) {
            w.signature(type, length);
            ok = writeValue(w, inner, depth + 1);
        }
        g_variant_unref(inner);
        return ok;
    }
    case G_VARIANT_CLASS_ARRAY: {
        const char* elementType = g_variant_get_type_string(value) + 1;
        w.u32(0);
        const std::size_t lengthAt = w.position() - 4;
        w.pad(alignmentOf(*elementType));
        const std::size_t start = w.position();
        if (elementType[1] == '\0' && std::strchr("ynqiuxtd", *elementType)) {
            // Stored as the wire has it (the host is little endian): one piece.
            gsize n = 0;
            const void* elements = g_variant_get_fixed_array(value, &n, alignmentOf(*elementType));
            w.raw(elements, n * alignmentOf(*elementType));
        } else {
            if (!writeChildren(w, value, depth + 1))
                return false;
        }
        const std::size_t length = w.position() - start;
        if (length > maxArrayLength)
            return false;
        w.patch32(lengthAt, std::uint32_t(length));
        return true;
    }
    case G_VARIANT_CLASS_TUPLE:
    case G_VARIANT_CLASS_DICT_ENTRY: {
        w.pad(8);
        return writeChildren(w, value, depth + 1);
    }
    default: // maybe types and handles have no place here
        return false;
    }
}

struct HeaderField {
    Field code;
    char type;
    const char* value;
};

// Writes header, fields and body; false (nothing written) when the body cannot be sent.
bool writeMessage(QByteArray& out, DBusMessageType type, std::uint8_t flags, std::uint32_t serial,
                  std::uint32_t replySerial, std::initializer_list<HeaderField> fields, GVariant* body)
{
    const char* bodyType = nullptr;
    std::size_t bodyTypeLength = 0;
    if (body) {
        if (!g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE))
            return false;
        const char* tuple = g_variant_get_type_string(body);
        bodyType = tuple + 1;
        bodyTypeLength = std::strlen(tuple) - 2;
        if (bodyTypeLength > maxSignatureLength
            || (bodyTypeLength > 0 && !DBusWire::isSignature(bodyType, bodyTypeLength)))
            return false;
    }
    Writer w(out);
    w.u8('l');
    w.u8(std::uint8_t(type));
    w.u8(flags);
    w.u8(1);
    w.u32(0); // body length
    w.u32(serial);
    w.u32(0); // header fields length
    auto field = [&w](Field code, char fieldType) {
        w.pad(8);
        w.u8(code);
        w.u8(1);
        w.u8(std::uint8_t(fieldType));
        w.u8(0);
    };
    for (const HeaderField& f : fields) {
        if (!f.value)
            continue;
        field(f.code, f.type);
        w.string(f.value, std::strlen(f.value));
    }
    if (replySerial) {
        field(replySerialField, 'u');
        w.u32(replySerial);
    }
    if (bodyTypeLength > 0) {
        field(signatureField, 'g');
        w.signature(bodyType, bodyTypeLength);
    }
    w.patch32(12, std::uint32_t(w.position() - DBusWire::headerSize));
    w.pad(8);
    const std::size_t bodyStart = w.position();
    if ((bodyTypeLength > 0 && !writeChildren(w, body, 1)) || w.position() > DBusWire::maxMessageSize) {
        w.rollback();
        return false;
    }
    w.patch32(4, std::uint32_t(w.position() - bodyStart));
    return true;
}

// --- reading ---------------------------------------------------------------------------

// Drops floating values collected for a container that could not be completed.
struct Children {
    std::vector<GVariant*> values;
    ~Children()
    {
        for (GVariant* v : values)
            g_variant_unref(g_variant_ref_sink(v));
    }
    GVariant* const* data() const { return values.data(); }
    std::size_t size() const { return values.size(); }
    void release() { values.clear(); }
};

class Reader {
public:
    Reader(const unsigned char* data, std::size_t size, bool bigEndian) : m_data(data), m_end(size), m_big(bigEndian) {}

    std::size_t position() const { return m_pos; }
    void seek(std::size_t position) { m_pos = position; }
    // From position to the end: true when every byte is zero (padding).
    bool skipTo(std::size_t position)
    {
        m_pos = position;
        return align(8) && m_pos == m_end;
    }

    bool align(std::size_t alignment)
    {
        const std::size_t to = (m_pos + alignment - 1) & ~(alignment - 1);
        if (to > m_end)
            return false;
        for (; m_pos < to; ++m_pos) {
            if (m_data[m_pos] != 0)
                return false;
        }
        return true;
    }
    bool u8(std::uint8_t& v)
    {
        if (m_pos >= m_end)
            return false;
        v = m_data[m_pos++];
        return true;
    }
    bool u16(std::uint16_t& v) { return fixed(v); }
    bool u32(std::uint32_t& v) { return fixed(v); }
    bool u64(std::uint64_t& v) { return fixed(v); }

    // A string's bytes, checked for length, terminating NUL and UTF-8.
    bool string(const char*& s, std::size_t& length)
    {
        std::uint32_t n = 0;
        if (!u32(n) || n >= m_end - m_pos || m_data[m_pos + n] != 0)
            return false;
        s = reinterpret_cast<const char*>(m_data + m_pos);
        length = n;
        m_pos += std::size_t(n) + 1;
        return g_utf8_validate(s, gssize(n), nullptr);
    }
    bool signature(const char*& s, std::size_t& length)
    {
        std::uint8_t n = 0;
        if (!u8(n) || n >= m_end - m_pos || m_data[m_pos + n] != 0)
            return false;
        s = reinterpret_cast<const char*>(m_data + m_pos);
        length = n;
        m_pos += std::size_t(n) + 1;
        return n == 0 || DBusWire::isSignature(s, n);
    }

    // The value of the complete type at type (a floating reference), or null.
    GVariant* value(const char*& type, int depth)
    {
        if (depth > maxDepth)
            return nullptr;
        const char c = *type++;
        switch (c) {
        case 'y': {
            std::uint8_t v;
            return u8(v) ? g_variant_new_byte(v) : nullptr;
        }
        case 'b': {
            std::uint32_t v;
            return u32(v) && v <= 1 ? g_variant_new_boolean(v) : nullptr;
        }
        case 'n':
        case 'q': {
            std::uint16_t v;
            if (!u16(v))
                return nullptr;
            return c == 'n' ? g_variant_new_int16(std::int16_t(v)) : g_variant_new_uint16(v);
        }
        case 'i':
        case 'u': {
            std::uint32_t v;
            if (!u32(v))
                return nullptr;
            return c == 'i' ? g_variant_new_int32(std::int32_t(v)) : g_variant_new_uint32(v);
        }
        case 'x':
        case 't':
        case 'd': {
            std::uint64_t v;
            if (!u64(v))
                return nullptr;
            if (c == 'x')
                return g_variant_new_int64(std::int64_t(v));
            if (c == 't')
                return g_variant_new_uint64(v);
            double d;
            std::memcpy(&d, &v, 8);
            return g_variant_new_double(d);
        }
        case 's':
        case 'o': {
            const char* s;
            std::size_t length;
            if (!string(s, length))
                return nullptr;
            if (c == 's')
                return g_variant_new_string(s);
            return g_variant_is_object_path(s) ? g_variant_new_object_path(s) : nullptr;
        }
        case 'g': {
            const char* s;
            std::size_t length;
            return signature(s, length) ? g_variant_new_signature(s) : nullptr;
        }
        case 'v': {
            const char* s;
            std::size_t length;
            if (!signature(s, length) || !isSingleType(s, length))
                return nullptr;
            // The signature's NUL follows it in the message.
            const char* innerType = s;
            GVariant* v = value(innerType, depth + 1);
            return v ? g_variant_new_variant(v) : nullptr;
        }
        case 'a':
            return array(type, depth);
        case '(':
        case '{': {
            if (!align(8))
                return nullptr;
            const char close = c == '(' ? ')' : '}';
            Children children;
            while (*type != close) {
                GVariant* v = value(type, depth + 1);
                if (!v)
                    return nullptr;
                children.values.push_back(v);
            }
            ++type;
            GVariant* result = c == '(' ? g_variant_new_tuple(children.data(), children.size())
                                        : g_variant_new_dict_entry(children.values[0], children.values[1]);
            children.release();
            return result;
        }
        default:
            return nullptr;
        }
    }

    // Passes over the value of the complete type at type without building it: enough to find
    // the end of a header field nobody reads.
    bool skip(const char*& type, int depth)
    {
        if (depth > maxDepth)
            return false;
        const char c = *type++;
        switch (c) {
        case 'y': {
            std::uint8_t v;
            return u8(v);
        }
        case 'n':
        case 'q': {
            std::uint16_t v;
            return u16(v);
        }
        case 'b':
        case 'i':
        case 'u': {
            std::uint32_t v;
            return u32(v);
        }
        case 'x':
        case 't':
        case 'd': {
            std::uint64_t v;
            return u64(v);
        }
        case 's':
        case 'o': {
            const char* s;
            std::size_t length;
            return string(s, length);
        }
        case 'g': {
            const char* s;
            std::size_t length;
            return signature(s, length);
        }
        case 'v': {
            const char* s;
            std::size_t length;
            if (!signature(s, length) || !isSingleType(s, length))
                return false;
            return skip(s, depth + 1);
        }
        case 'a': {
            const char* elementEnd = scanType(type - 1, type + std::strlen(type), 0, 0);
            std::uint32_t length = 0;
            if (!elementEnd || !u32(length) || length > maxArrayLength || !align(alignmentOf(*type))
                || length > m_end - m_pos)
                return false;
            m_pos += length;
            type = elementEnd;
            return true;
        }
        case '(':
        case '{': {
            if (!align(8))
                return false;
            const char close = c == '(' ? ')' : '}';
            while (*type != close) {
                if (!skip(type, depth + 1))
                    return false;
            }
            ++type;
            return true;
        }
        default:
            return false;
        }
    }

private:
    template <typename T>
    bool fixed(T& v)
    {
        if (!align(sizeof(T)) || m_end - m_pos < sizeof(T))
            return false;
        std::memcpy(&v, m_data + m_pos, sizeof(T));
        if (m_big) {
            if constexpr (sizeof(T) == 2)
                v = T(GUINT16_SWAP_LE_BE(v));
            else if constexpr (sizeof(T) == 4)
                v = T(GUINT32_SWAP_LE_BE(v));
            else
                v = T(GUINT64_SWAP_LE_BE(v));
        }
        m_pos += sizeof(T);
        return true;
    }

    GVariant* array(const char*& type, int depth)
    {
        const char* elementType = type;
        // Scanned with its 'a': a dictionary entry is only a type as an array's element.
        const char* elementEnd = scanType(type - 1, type + std::strlen(type), 0, 0);
        if (!elementEnd)
            return nullptr;
        std::uint32_t length = 0;
        if (!u32(length) || length > maxArrayLength || !align(alignmentOf(*elementType)))
            return nullptr;
        if (length > m_end - m_pos)
            return nullptr;
        if (elementEnd == elementType + 1 && std::strchr("bynqiuxtd", *elementType))
            return fixedArray(*elementType, length, elementEnd, type);
        const std::size_t end = m_pos + length;
        const std::size_t outerEnd = m_end;
        m_end = end; // an element may not reach past the array
        Children children;
        while (m_pos < end) {
            const char* t = elementType;
            GVariant* v = value(t, depth + 1);
            if (!v) {
                m_end = outerEnd;
                return nullptr;
            }
            children.values.push_back(v);
        }
        m_end = outerEnd;
        type = elementEnd;
        GVariant* result;
        if (children.size() == 0) {
            const std::string element(elementType, std::size_t(elementEnd - elementType));
            GVariantType* t = g_variant_type_new(element.c_str());
            result = g_variant_new_array(t, nullptr, 0);
            g_variant_type_free(t);
        } else {
            result = g_variant_new_array(nullptr, children.data(), children.size());
        }
        children.release();
        return result;
    }

    // An array of a fixed-size basic type, taken in one piece rather than element by element
    // (a byte array of many megabytes is one allocation, not one value per byte).
    GVariant* fixedArray(char element, std::uint32_t length, const char* elementEnd, const char*& type)
    {
        const std::size_t wireSize = alignmentOf(element); // the size of each fixed basic type
        if (length % wireSize)
            return nullptr;
        const std::size_t n = length / wireSize;
        const unsigned char* at = m_data + m_pos;
        const char elementString[2] = {element, '\0'};
        GVariant* result;
        if (element == 'b') {
            // On the wire four bytes each, in a value one.
            std::vector<guint8> values(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t v = read32(at + 4 * i);
                if (v > 1)
                    return nullptr;
                values[i] = guint8(v);
            }
            result = g_variant_new_fixed_array(G_VARIANT_TYPE_BOOLEAN, values.data(), n, 1);
        } else if (!m_big || wireSize == 1) {
            result = g_variant_new_fixed_array(G_VARIANT_TYPE(elementString), at, n, wireSize);
        } else {
            std::vector<unsigned char> swapped(at, at + length);
            for (std::size_t i = 0; i < length; i += wireSize)
                std::reverse(swapped.begin() + qsizetype(i), swapped.begin() + qsizetype(i + wireSize));
            result = g_variant_new_fixed_array(G_VARIANT_TYPE(elementString), swapped.data(), n, wireSize);
        }
        m_pos += length;
        type = elementEnd;
        return result;
    }

    std::uint32_t read32(const unsigned char* p) const
    {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return m_big ? GUINT32_SWAP_LE_BE(v) : v;
    }

    const unsigned char* m_data;
    std::size_t m_pos = 0;
    std::size_t m_end;
    bool m_big;
};

std::uint32_t read32(const unsigned char* p, bool big)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return big ? GUINT32_SWAP_LE_BE(v) : v;
}

bool validName(const char* name, gboolean (*check)(const gchar*))
{
    return !name || check(name);
}

gboolean isObjectPath(const gchar* path)
{
    return g_variant_is_object_path(path);
}

// What a known header field holds and where it goes.
struct FieldRule {
    char type = '\0';                          // none for a field of a later version
    gboolean (*valid)(const gchar*) = nullptr; // the naming rule of a text
    QByteArray DBusMessage::*text = nullptr;   // none for a number
};

FieldRule ruleOf(std::uint8_t code)
{
    switch (code) {
    case pathField: return {'o', isObjectPath, &DBusMessage::path};
    case interfaceField: return {'s', g_dbus_is_interface_name, &DBusMessage::interface};
    case memberField: return {'s', g_dbus_is_member_name, &DBusMessage::member};
    // Error names are formed as interface names are.
    case errorNameField: return {'s', g_dbus_is_interface_name, &DBusMessage::errorName};
    case replySerialField:
    case unixFdsField: return {'u'};
    case destinationField: return {'s', g_dbus_is_name, &DBusMessage::destination};
    case senderField: return {'s', g_dbus_is_name, &DBusMessage::sender};
    case signatureField: return {'g', nullptr, &DBusMessage::signature};
    default: return {};
    }
}

} // namespace

bool DBusWire::isSignature(const char* signature, std::size_t length)
{
    if (length > maxSignatureLength)
        return false;
    const char* end = signature + length;
    for (const char* p = signature; p < end;) {
        p = scanType(p, end, 0, 0);
        if (!p)
            return false;
    }
    return true;
}

bool DBusWire::appendMethodCall(QByteArray& out, std::uint32_t serial, const char* destination, const char* path,
                                const char* interface, const char* member, GVariant* body)
{
    if (!path || !member || !isObjectPath(path) || !g_dbus_is_member_name(member)
        || !validName(interface, g_dbus_is_interface_name) || !validName(destination, g_dbus_is_name) || serial == 0)
        return false;
    return writeMessage(out, DBusMessageType::methodCall, noAutoStart, serial, 0,
                        {{pathField, 'o', path},
                         {interfaceField, 's', interface},
                         {memberField, 's', member},
                         {destinationField, 's', destination}},
                        body);
}

bool DBusWire::appendReply(QByteArray& out, std::uint32_t serial, const DBusMessage& call, const char* errorName,
                           GVariant* body)
{
    if (serial == 0 || !validName(errorName, g_dbus_is_interface_name))
        return false;
    const char* destination = call.sender.isEmpty() ? nullptr : call.sender.constData();
    return writeMessage(out, errorName ? DBusMessageType::error : DBusMessageType::methodReturn, noReplyExpected,
                        serial, call.serial, {{errorNameField, 's', errorName}, {destinationField, 's', destination}},
                        body);
}

std::size_t DBusWire::messageSize(const char* header)
{
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    if ((h[0] != 'l' && h[0] != 'B') || h[3] != 1)
        return 0;
    const bool big = h[0] == 'B';
    const std::uint64_t body = read32(h + 4, big);
    const std::uint64_t fields = read32(h + 12, big);
    const std::uint64_t size = headerSize + ((fields + 7) & ~std::uint64_t(7)) + body;
    if (fields > maxArrayLength || size > maxMessageSize)
        return 0;
    return std::size_t(size);
}

std::size_t DBusWire::bodyOffset(const char* header)
{
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    const std::size_t fields = read32(h + 12, h[0] == 'B');
    return headerSize + ((fields + 7) & ~std::size_t(7));
}

std::optional<DBusMessage> DBusWire::decodeHeader(const char* data, std::size_t size)
{
    if (size < headerSize || messageSize(data) == 0 || size < bodyOffset(data))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const bool big = bytes[0] == 'B';
    DBusMessage message;
    message.type = DBusMessageType(bytes[1]);
    message.flags = bytes[2];
    message.serial = read32(bytes + 8, big);
    if (message.serial == 0)
        return std::nullopt;
    const std::size_t fieldsEnd = headerSize + read32(bytes + 12, big);

    Reader fields(bytes, fieldsEnd, big);
    fields.seek(headerSize);
    unsigned seen = 0; // a bit for every known field met
    while (fields.position() < fieldsEnd) {
        std::uint8_t code = 0;
        const char* type;
        std::size_t typeLength;
        if (!fields.align(8) || !fields.u8(code) || !fields.signature(type, typeLength) || !isSingleType(type, typeLength))
            return std::nullopt;
        const FieldRule rule = ruleOf(code);
        if (rule.type == '\0') { // fields of later versions are passed over
            if (code == 0 || !fields.skip(type, 1))
                return std::nullopt;
            continue;
        }
        if (typeLength != 1 || type[0] != rule.type || (seen & (1u << code)))
            return std::nullopt;
        seen |= 1u << code;
        if (rule.type == 'u') {
            std::uint32_t number = 0;
            if (!fields.u32(number))
                return std::nullopt;
            // No reply answers serial 0, and no descriptors pass on this connection.
            if (code == replySerialField ? number == 0 : number != 0)
                return std::nullopt;
            if (code == replySerialField)
                message.replySerial = number;
            continue;
        }
        const char* s = nullptr;
        std::size_t length = 0;
        if (!(rule.type == 'g' ? fields.signature(s, length) : fields.string(s, length)) || (rule.valid && !rule.valid(s)))
            return std::nullopt;
        message.*rule.text = QByteArray(s, qsizetype(length));
    }
    // The padding after the fields is zeros too.
    if (fields.position() != fieldsEnd || !Reader(bytes, bodyOffset(data), big).skipTo(fieldsEnd))
        return std::nullopt;

    switch (message.type) {
    case DBusMessageType::methodCall:
        if (message.path.isEmpty() || message.member.isEmpty())
            return std::nullopt;
        break;
    case DBusMessageType::methodReturn:
        if (message.replySerial == 0)
            return std::nullopt;
        break;
    case DBusMessageType::error:
        if (message.replySerial == 0 || message.errorName.isEmpty())
            return std::nullopt;
        break;
    case DBusMessageType::signal:
        if (message.path.isEmpty() || message.interface.isEmpty() || message.member.isEmpty())
            return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    return message;
}

bool DBusWire::decodeBody(const char* data, std::size_t size, DBusMessage& message)
{
    if (size < headerSize || messageSize(data) != size)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    Reader body(bytes, size, bytes[0] == 'B');
    body.seek(bodyOffset(data));
    Children values;
    const char* type = message.signature.constData();
    while (*type) {
        GVariant* v = body.value(type, 1);
        if (!v)
            return false;
        values.values.push_back(v);
    }
    if (body.position() != size)
        return false;
    message.body.reset(g_variant_ref_sink(g_variant_new_tuple(values.data(), values.size())));
    values.release();
    return true;
}

std::optional<DBusMessage> DBusWire::decode(const char* data, std::size_t size)
{
    if (size < headerSize || messageSize(data) != size)
        return std::nullopt;
    std::optional<DBusMessage> message = decodeHeader(data, size);
    if (!message || !decodeBody(data, size, *message))
        return std::nullopt;
    return message;
}

} // namespace kavo::atspi
