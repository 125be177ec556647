#include "Kavo/platform/linux/atspi/DBusWire.h"

#include <QCryptographicHash>
#include <QFile>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kavo::atspi {

namespace {

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Message = std::unique_ptr<GDBusMessage, ObjectDeleter>;

Variant parse(const char* type, const char* text)
{
    GError* error = nullptr;
    GVariant* value = g_variant_parse(G_VARIANT_TYPE(type), text, nullptr, nullptr, &error);
    EXPECT_NE(value, nullptr) << text << ": " << (error ? error->message : "");
    g_clear_error(&error);
    return Variant(value ? g_variant_ref_sink(value) : nullptr);
}

std::string print(GVariant* value)
{
    if (!value)
        return "(null)";
    gchar* text = g_variant_print(value, TRUE);
    std::string s(text);
    g_free(text);
    return s;
}

struct BodyCase {
    const char* what;
    const char* type;
    const char* text;
};

const BodyCase bodies[] = {
    {"empty", "()", "()"},
    {"every basic type at its limits", "(ybnqiuxtd)",
     "(byte 255, true, int16 -32768, uint16 65535, -1, uint32 4294967295, int64 -9223372036854775808, "
     "uint64 18446744073709551615, 3.5)"},
    {"strings with UTF-8", "(sogs)", "('Grüße — 日本 🎉', objectpath '/org/a11y/atspi/accessible/1', signature 'a{sv}', '')"},
    {"empty arrays, one needing padding to 8", "(yayasyax)", "(byte 1, @ay [], @as [], byte 2, @ax [])"},
    {"array of structs needing padding", "(ya(yx))", "(byte 7, [(byte 1, int64 2), (byte 3, int64 4)])"},
    {"children", "(a(so))", "([(':1.5', objectpath '/a'), (':1.6', objectpath '/b/c')],)"},
    {"relation set", "(a(ua(so)))", "([(uint32 15, [(':1.5', objectpath '/a')]), (uint32 16, @a(so) [])],)"},
    {"extents", "((iiii))", "((10, -20, 300, 400),)"},
    {"attributes", "(a{ss})", "({'toolkit': 'Qt', 'id': 'näme'},)"},
    {"dictionary of variants", "(a{sv})", "({'a': <int32 1>, 'b': <'x'>, 'c': <@ay [1, 2, 3]>, 'd': <(byte 1, 2.5)>},)"},
    {"variants of variants", "(v)", "(<<<uint64 9>>>,)"},
    {"nested arrays", "(aaiaas)", "([[1, 2], [], [3]], [@as [], ['x']])"},
    {"nested dictionaries", "(a{ia{sv}})", "({1: {'k': <true>}, 2: @a{sv} {}},)"},
    {"interfaces and states", "(asau)", "(['org.a11y.atspi.Accessible'], [uint32 1, 0])"},
    {"arrays of every fixed-size type", "(ayabanaqaiauaxatad)",
     "([byte 0, 255], [true, false], [int16 -2, 3], [uint16 4], [-5, 6], [uint32 7], [int64 -8], [uint64 9], "
     "[0.5, -1.25])"},
    {"fixed-size arrays in a variant and a struct", "(v(yad))", "(<@an [1, -1]>, (byte 1, [2.5]))"},
};

Message glibCall(GVariant* body, GDBusMessageByteOrder order)
{
    Message m(g_dbus_message_new_method_call(":1.9", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                                             "GetChildren"));
    g_dbus_message_set_serial(m.get(), 42);
    g_dbus_message_set_byte_order(m.get(), order);
    g_dbus_message_set_sender(m.get(), ":1.3");
    if (body && g_variant_n_children(body) > 0)
        g_dbus_message_set_body(m.get(), body);
    return m;
}

QByteArray blobOf(GDBusMessage* message)
{
    gsize size = 0;
    GError* error = nullptr;
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
    EXPECT_NE(blob, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    QByteArray bytes(reinterpret_cast<const char*>(blob), qsizetype(size));
    g_free(blob);
    return bytes;
}

Message glibParse(const QByteArray& blob)
{
    GError* error = nullptr;
    GDBusMessage* m = g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(const_cast<char*>(blob.constData())),
                                                   gsize(blob.size()), G_DBUS_CAPABILITY_FLAGS_NONE, &error);
    EXPECT_NE(m, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    return Message(m);
}

// With KAVO_DBUS_CORPUS set, every message the tests read is kept there as a seed of the fuzz
// target (tests/fuzz/corpus/dbus-message holds them).
void seed(const QByteArray& blob)
{
    const QByteArray folder = qgetenv("KAVO_DBUS_CORPUS");
    if (folder.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(folder) + u'/'
               + QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex()));
    if (file.open(QIODevice::WriteOnly))
        file.write(blob);
}

std::optional<DBusMessage> decode(const QByteArray& blob)
{
    seed(blob);
    if (blob.size() < qsizetype(DBusWire::headerSize) || DBusWire::messageSize(blob.constData()) != std::size_t(blob.size()))
        return std::nullopt;
    return DBusWire::decode(blob.constData(), std::size_t(blob.size()));
}

} // namespace

TEST(DBusWireTest, OurCallsReadBackByGLibWithTheSameBody)
{
    for (const BodyCase& c : bodies) {
        SCOPED_TRACE(c.what);
        Variant body = parse(c.type, c.text);
        QByteArray blob = "leading bytes stay";
        ASSERT_TRUE(DBusWire::appendMethodCall(blob, 77, ":1.9", "/org/a11y/atspi/accessible/root",
                                               "org.a11y.atspi.Accessible", "GetChildren", body.get()));
        ASSERT_TRUE(blob.startsWith("leading bytes stay"));
        blob.remove(0, 18);
        seed(blob);
        EXPECT_EQ(DBusWire::messageSize(blob.constData()), std::size_t(blob.size()));
        Message m = glibParse(blob);
        ASSERT_TRUE(m);
        EXPECT_EQ(g_dbus_message_get_message_type(m.get()), G_DBUS_MESSAGE_TYPE_METHOD_CALL);
        EXPECT_EQ(g_dbus_message_get_serial(m.get()), 77u);
        EXPECT_EQ(g_dbus_message_get_flags(m.get()), G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
        EXPECT_STREQ(g_dbus_message_get_destination(m.get()), ":1.9");
        EXPECT_STREQ(g_dbus_message_get_path(m.get()), "/org/a11y/atspi/accessible/root");
        EXPECT_STREQ(g_dbus_message_get_interface(m.get()), "org.a11y.atspi.Accessible");
        EXPECT_STREQ(g_dbus_message_get_member(m.get()), "GetChildren");
        GVariant* read = g_dbus_message_get_body(m.get());
        if (g_variant_n_children(body.get()) == 0)
            EXPECT_EQ(read, nullptr);
        else
            EXPECT_TRUE(read && g_variant_equal(read, body.get())) << print(read) << " != " << print(body.get());
    }
}

TEST(DBusWireTest, GLibMessagesInBothByteOrdersDecodeToTheSameBody)
{
    for (const BodyCase& c : bodies) {
        for (GDBusMessageByteOrder order : {G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN}) {
            SCOPED_TRACE(std::string(c.what) + (order == G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN ? ", big endian" : ""));
            Variant body = parse(c.type, c.text);
            const std::optional<DBusMessage> m = decode(blobOf(glibCall(body.get(), order).get()));
            ASSERT_TRUE(m);
            EXPECT_EQ(m->type, DBusMessageType::methodCall);
            EXPECT_EQ(m->serial, 42u);
            EXPECT_EQ(m->sender, ":1.3");
            EXPECT_EQ(m->destination, ":1.9");
            EXPECT_EQ(m->path, "/org/a11y/atspi/accessible/root");
            EXPECT_EQ(m->interface, "org.a11y.atspi.Accessible");
            EXPECT_EQ(m->member, "GetChildren");
            EXPECT_EQ(m->signature, QByteArray(c.type).mid(1).chopped(1));
            EXPECT_TRUE(g_variant_equal(m->body.get(), body.get())) << print(m->body.get()) << " != " << print(body.get());
        }
    }
}

TEST(DBusWireTest, RepliesAndErrorsDecodeWithWhatTheyAnswer)
{
    Message call = glibCall(nullptr, G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN);
    for (GDBusMessageByteOrder order : {G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN}) {
        Message reply(g_dbus_message_new_method_reply(call.get()));
        g_dbus_message_set_serial(reply.get(), 5);
        g_dbus_message_set_byte_order(reply.get(), order);
        g_dbus_message_set_body(reply.get(), g_variant_new("(u)", 15u));
        std::optional<DBusMessage> m = decode(blobOf(reply.get()));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->type, DBusMessageType::methodReturn);
        EXPECT_EQ(m->replySerial, 42u);
        EXPECT_EQ(print(m->body.get()), "(uint32 15,)");

        Message error(g_dbus_message_new_method_error_literal(call.get(), "org.freedesktop.DBus.Error.UnknownObject", "gone"));
        g_dbus_message_set_serial(error.get(), 6);
        g_dbus_message_set_byte_order(error.get(), order);
        m = decode(blobOf(error.get()));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->type, DBusMessageType::error);
        EXPECT_EQ(m->replySerial, 42u);
        EXPECT_EQ(m->errorName, "org.freedesktop.DBus.Error.UnknownObject");
        EXPECT_EQ(print(m->body.get()), "('gone',)");
    }
}

TEST(DBusWireTest, OurAnswerToACallGoesBackToItsSender)
{
    const std::optional<DBusMessage> call = decode(blobOf(glibCall(nullptr, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN).get()));
    ASSERT_TRUE(call);
    QByteArray blob;
    Variant text(g_variant_ref_sink(g_variant_new("(s)", "no such method")));
    ASSERT_TRUE(DBusWire::appendReply(blob, 3, *call, "org.freedesktop.DBus.Error.UnknownMethod", text.get()));
    Message m = glibParse(blob);
    ASSERT_TRUE(m);
    EXPECT_EQ(g_dbus_message_get_message_type(m.get()), G_DBUS_MESSAGE_TYPE_ERROR);
    EXPECT_EQ(g_dbus_message_get_reply_serial(m.get()), 42u);
    EXPECT_STREQ(g_dbus_message_get_destination(m.get()), ":1.3");
    EXPECT_STREQ(g_dbus_message_get_error_name(m.get()), "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_TRUE(g_dbus_message_get_flags(m.get()) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);

    blob.clear();
    ASSERT_TRUE(DBusWire::appendReply(blob, 4, *call, nullptr, nullptr));
    m = glibParse(blob);
    ASSERT_TRUE(m);
    EXPECT_EQ(g_dbus_message_get_message_type(m.get()), G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
    EXPECT_EQ(g_dbus_message_get_reply_serial(m.get()), 42u);
}

TEST(DBusWireTest, CallsThatCannotBeWrittenAreRefused)
{
    struct Case {
        const char* what;
        const char* path;
        const char* member;
        const char* destination;
        GVariant* body;
    };
    const Case cases[] = {
        {"a malformed path", "/a//b", "M", ":1.2", nullptr},
        {"a malformed member", "/a", "Get.Thing", ":1.2", nullptr},
        {"a malformed destination", "/a", "M", "no dots", nullptr},
        {"a body that is no tuple", "/a", "M", ":1.2", g_variant_new_int32(1)},
        {"a maybe type", "/a", "M", ":1.2", g_variant_new_parsed("(@mi 5,)")},
        {"a maybe inside a variant", "/a", "M", ":1.2", g_variant_new_parsed("(<@mi 5>,)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Variant body(c.body ? g_variant_ref_sink(c.body) : nullptr);
        QByteArray out = "kept";
        EXPECT_FALSE(DBusWire::appendMethodCall(out, 1, c.destination, c.path, "org.x.Y", c.member, body.get()));
        EXPECT_EQ(out, "kept");
    }
}

namespace {

void put32(QByteArray& b, std::uint32_t v)
{
    while (b.size() % 4)
        b.append('\0');
    b.append(reinterpret_cast<const char*>(&v), 4);
}

// A header field laid out by hand: a string, object path or signature, or a number.
struct Field {
    std::uint8_t code;
    char type;
    QByteArray text;
    std::uint32_t number = 0;
};

// A little-endian message of this type with these fields and body bytes, laid out by hand.
QByteArray handMade(std::uint8_t type, const std::vector<Field>& fields, const QByteArray& body)
{
    QByteArray m;
    m.append('l');
    m.append(char(type));
    m.append("\x00\x01", 2);
    put32(m, std::uint32_t(body.size()));
    put32(m, 9); // serial
    put32(m, 0); // fields length, below
    for (const Field& f : fields) {
        while (m.size() % 8)
            m.append('\0');
        m.append(char(f.code));
        m.append("\x01", 1);
        m.append(f.type);
        m.append('\0');
        if (f.type == 'u' || f.type == 'b') {
            put32(m, f.number);
        } else if (f.type == 'g') {
            m.append(char(f.text.size()));
            m.append(f.text);
            m.append('\0');
        } else {
            put32(m, std::uint32_t(f.text.size()));
            m.append(f.text);
            m.append('\0');
        }
    }
    const std::uint32_t length = std::uint32_t(m.size() - 16);
    std::memcpy(m.data() + 12, &length, 4);
    while (m.size() % 8)
        m.append('\0');
    return m + body;
}

// A method return with this signature and these body bytes.
QByteArray handMade(const QByteArray& signature, const QByteArray& body)
{
    std::vector<Field> fields {{5, 'u', {}, 1}};
    if (!signature.isEmpty())
        fields.push_back({8, 'g', signature});
    return handMade(2, fields, body);
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

} // namespace

TEST(DBusWireTest, MalformedMessagesAreRefused)
{
    struct Case {
        const char* what;
        QByteArray signature;
        QByteArray body;
        bool accepted;
    };
    // 3 bytes a variant's signature, then the int's own signature and padding to 4.
    const QByteArray innermost = bytes({1, 'i', 0, 0, 0, 0, 5, 0, 0, 0});
    const QByteArray variants10 = QByteArray("\x01v\x00", 3).repeated(10) + innermost;
    const QByteArray variants70 = QByteArray("\x01v\x00", 3).repeated(70) + innermost;
    const Case cases[] = {
        {"a string, as control", "s", bytes({2, 0, 0, 0, 'h', 'i', 0}), true},
        {"a string past the end", "s", bytes({9, 0, 0, 0, 'h', 'i', 0}), false},
        {"a string without its NUL", "s", bytes({2, 0, 0, 0, 'h', 'i', 'x'}), false},
        {"a NUL inside a string", "s", bytes({2, 0, 0, 0, 'h', 0, 0}), false},
        {"a string of broken UTF-8", "s", bytes({2, 0, 0, 0, 0xc3, 0x28, 0}), false},
        {"a malformed object path", "o", bytes({2, 0, 0, 0, 'a', 'b', 0}), false},
        {"a boolean of 2", "b", bytes({2, 0, 0, 0}), false},
        {"padding, as control", "(yu)", bytes({1, 0, 0, 0, 5, 0, 0, 0}), true},
        {"padding that is not zero", "(yu)", bytes({1, 0, 1, 0, 5, 0, 0, 0}), false},
        {"bytes after the last value", "u", bytes({5, 0, 0, 0, 0}), false},
        {"a value cut short", "t", bytes({5, 0, 0, 0}), false},
        {"an array, as control", "ai", bytes({8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}), true},
        {"an array longer than the message", "ai", bytes({12, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}), false},
        {"an element across the array's end", "ai", bytes({6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}), false},
        {"a body without a signature", "", bytes({1, 0, 0, 0}), false},
        {"an unbalanced signature", "(i", bytes({1, 0, 0, 0}), false},
        {"an empty struct", "()", {}, false},
        {"a dictionary outside an array", "{si}", bytes({0, 0, 0, 0, 0, 0, 0, 0}), false},
        {"a dictionary with a struct key", "a{(i)s}", bytes({0, 0, 0, 0, 0, 0, 0, 0}), false},
        {"a maybe type", "mi", bytes({1, 0, 0, 0}), false},
        {"a file descriptor", "h", bytes({0, 0, 0, 0}), false},
        {"a boolean array, as control", "ab", bytes({8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), true},
        {"a boolean of 2 in an array", "ab", bytes({8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}), false},
        {"an int16 array of odd length", "an", bytes({3, 0, 0, 0, 1, 0, 2}), false},
        {"a double array past the end", "ad", bytes({16, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}), false},
        {"arrays nested 32 deep", QByteArray(32, 'a') + "i", bytes({0, 0, 0, 0}), true},
        {"arrays nested 33 deep", QByteArray(33, 'a') + "i", bytes({0, 0, 0, 0}), false},
        {"a variant of a bad signature", "v", bytes({2, '(', 'i', 0}), false},
        {"variants nested 10 deep", "v", variants10, true},
        {"variants nested 70 deep", "v", variants70, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray m = handMade(c.signature, c.body);
        seed(m);
        EXPECT_EQ(DBusWire::decode(m.constData(), std::size_t(m.size())).has_value(), c.accepted);
        // Every shorter prefix of a whole message is refused, never read past.
        if (c.accepted) {
            EXPECT_FALSE(DBusWire::decode(m.constData(), std::size_t(m.size()) - 1));
        }
    }
}

TEST(DBusWireTest, HeadersTheFormatForbidsAreRefused)
{
    const Field path {1, 'o', "/a"};
    const Field interface {2, 's', "org.x.Y"};
    const Field member {3, 's', "Changed"};
    struct Case {
        const char* what;
        std::uint8_t type;
        std::vector<Field> fields;
        bool accepted;
    };
    const Case cases[] = {
        {"a signal, as control", 4, {path, interface, member, {6, 's', ":1.5"}, {7, 's', "org.x.Owner"}}, true},
        {"a field of a later version, passed over", 4, {path, {200, 'g', "a{sv}"}, interface, member}, true},
        {"a field of code 0", 4, {path, interface, member, {0, 's', "x"}}, false},
        {"the member twice", 4, {path, interface, member, member}, false},
        {"the path twice", 4, {path, interface, path, member}, false},
        {"the reply serial twice", 2, {{5, 'u', {}, 1}, {5, 'u', {}, 2}}, false},
        {"a reply to serial 0", 2, {{5, 'u', {}, 0}}, false},
        {"an interface without a dot", 4, {path, {2, 's', "Y"}, member}, false},
        {"an interface element starting with a digit", 4, {path, {2, 's', "org.1x"}, member}, false},
        {"an interface of 256 characters", 4, {path, {2, 's', "org." + QByteArray(252, 'x')}, member}, false},
        {"a member with a dot", 4, {path, interface, {3, 's', "Get.Thing"}}, false},
        {"an empty member", 4, {path, interface, {3, 's', ""}}, false},
        {"an error name of one element", 3, {{4, 's', "Failed"}, {5, 'u', {}, 1}}, false},
        {"a destination with a blank", 4, {path, interface, member, {6, 's', "org.x y"}}, false},
        {"a sender of a bare colon", 4, {path, interface, member, {7, 's', ":"}}, false},
        {"a path ending in a slash", 4, {{1, 'o', "/a/"}, interface, member}, false},
        {"a field of the wrong type", 4, {path, {2, 'o', "/org/x/Y"}, member}, false},
        {"a signal without its interface", 4, {path, member}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray m = handMade(c.type, c.fields, {});
        seed(m);
        EXPECT_EQ(DBusWire::decodeHeader(m.constData(), std::size_t(m.size())).has_value(), c.accepted);
        EXPECT_EQ(DBusWire::decode(m.constData(), std::size_t(m.size())).has_value(), c.accepted);
    }

    QByteArray padded = handMade(4, {path, interface, {3, 's', "Go"}}, {});
    ASSERT_TRUE(DBusWire::decodeHeader(padded.constData(), std::size_t(padded.size())));
    std::uint32_t fieldsLength = 0;
    std::memcpy(&fieldsLength, padded.constData() + 12, 4);
    ASSERT_LT(16 + qsizetype(fieldsLength), padded.size()); // the fields end in padding
    padded[padded.size() - 1] = 1;
    EXPECT_FALSE(DBusWire::decodeHeader(padded.constData(), std::size_t(padded.size())));
}

TEST(DBusWireTest, TheHeaderIsReadWithoutTheBody)
{
    // The body is no business of the header: cut off or broken, the header still reads.
    const QByteArray m = handMade("ay", bytes({4, 0, 0, 0, 1, 2, 3, 4}));
    const std::size_t offset = DBusWire::bodyOffset(m.constData());
    ASSERT_EQ(offset, std::size_t(m.size()) - 8);
    std::optional<DBusMessage> header = DBusWire::decodeHeader(m.constData(), offset);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->type, DBusMessageType::methodReturn);
    EXPECT_EQ(header->replySerial, 1u);
    EXPECT_EQ(header->signature, "ay");
    EXPECT_EQ(header->body, nullptr);
    EXPECT_FALSE(DBusWire::decodeHeader(m.constData(), offset - 1));

    ASSERT_TRUE(DBusWire::decodeBody(m.constData(), std::size_t(m.size()), *header));
    EXPECT_EQ(print(header->body.get()), "([byte 0x01, 0x02, 0x03, 0x04],)");
    QByteArray broken = m;
    broken[offset] = 5; // an array longer than the body
    std::optional<DBusMessage> again = DBusWire::decodeHeader(broken.constData(), offset);
    ASSERT_TRUE(again);
    EXPECT_FALSE(DBusWire::decodeBody(broken.constData(), std::size_t(broken.size()), *again));
}

TEST(DBusWireTest, SizeTellsWhereTheNextMessageStartsAndRefusesAbsurdOnes)
{
    QByteArray m = handMade("u", bytes({5, 0, 0, 0}));
    EXPECT_EQ(DBusWire::messageSize(m.constData()), std::size_t(m.size()));

    QByteArray huge = m;
    const std::uint32_t tooLong = (128u << 20) + 1;
    std::memcpy(huge.data() + 4, &tooLong, 4);
    EXPECT_EQ(DBusWire::messageSize(huge.constData()), 0u);

    QByteArray wrongOrder = m;
    wrongOrder[0] = 'x';
    EXPECT_EQ(DBusWire::messageSize(wrongOrder.constData()), 0u);

    QByteArray wrongVersion = m;
    wrongVersion[3] = 2;
    EXPECT_EQ(DBusWire::messageSize(wrongVersion.constData()), 0u);

    QByteArray noSerial = m;
    std::memset(noSerial.data() + 8, 0, 4);
    EXPECT_FALSE(DBusWire::decode(noSerial.constData(), std::size_t(noSerial.size())));
}

} // namespace kavo::atspi
