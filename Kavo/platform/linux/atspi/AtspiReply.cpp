#include "Kavo/platform/linux/atspi/AtspiReply.h"

#include "Kavo/platform/linux/atspi/AtspiInterfaces.h"

#include <algorithm>
#include <cstring>

namespace kavo::atspi::reply {

namespace {

// The reply's tuple when the call succeeded and it has this type.
GVariant* shaped(const BusReply& r, const char* type)
{
    if (!r.ok() || !r.value || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE(type)))
        return nullptr;
    return r.value.get();
}

// The value of a property reply (v), with a reference of its own; null when it is another shape.
GVariant* property(const BusReply& r)
{
    GVariant* tuple = shaped(r, "(v)");
    if (!tuple)
        return nullptr;
    GVariant* value = nullptr;
    g_variant_get(tuple, "(v)", &value);
    return value;
}

template <typename T, typename Read>
std::optional<T> propertyOf(const BusReply& r, const GVariantType* type, Read read)
{
    GVariant* value = property(r);
    if (!value)
        return std::nullopt;
    std::optional<T> result;
    if (g_variant_is_of_type(value, type))
        result = read(value);
    g_variant_unref(value);
    return result;
}

unsigned interfaceBit(const char* name)
{
    static const std::pair<const char*, unsigned> known[] = {
        {interface::component, componentInterface}, {interface::text, textInterface},
        {interface::editableText, editableTextInterface}, {interface::value, valueInterface},
        {interface::action, actionInterface}, {interface::selection, selectionInterface},
        {interface::table, tableInterface},
    };
    for (const auto& [interface, bit] : known)
        if (std::strcmp(interface, name) == 0)
            return bit;
    return 0;
}

} // namespace

std::optional<QString> string(const BusReply& r)
{
    GVariant* tuple = shaped(r, "(s)");
    if (!tuple)
        return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(tuple, "(&s)", &text);
    return QString::fromUtf8(text);
}

std::optional<bool> boolean(const BusReply& r)
{
    GVariant* tuple = shaped(r, "(b)");
    if (!tuple)
        return std::nullopt;
    gboolean value = FALSE;
    g_variant_get(tuple, "(b)", &value);
    return value != FALSE;
}

std::optional<qint64> integer(const BusReply& r)
{
    GVariant* tuple = shaped(r, "(i)");
    if (!tuple)
        return std::nullopt;
    gint32 value = 0;
    g_variant_get(tuple, "(i)", &value);
    return value;
}

std::optional<quint32> unsignedInteger(const BusReply& r)
{
    GVariant* tuple = shaped(r, "(u)");
    if (!tuple)
        return std::nullopt;
    guint32 value = 0;
    g_variant_get(tuple, "(u)", &value);
    return value;
}

std::optional<QString> propertyString(const BusReply& r)
{
    return propertyOf<QString>(r, G_VARIANT_TYPE_STRING,
                               [](GVariant* v) { return QString::fromUtf8(g_variant_get_string(v, nullptr)); });
}

std::optional<double> propertyDouble(const BusReply& r)
{
    return propertyOf<double>(r, G_VARIANT_TYPE_DOUBLE, [](GVariant* v) { return g_variant_get_double(v); });
}

std::optional<qint64> propertyInt(const BusReply& r)
{
    return propertyOf<qint64>(r, G_VARIANT_TYPE_INT32, [](GVariant* v) { return qint64(g_variant_get_int32(v)); });
}

std::optional<bool> propertyBoolean(const BusReply& r)
{
    return propertyOf<bool>(r, G_VARIANT_TYPE_BOOLEAN, [](GVariant* v) { return g_variant_get_boolean(v) != FALSE; });
}

std::optional<QRect> rect(const BusReply& r)
{
    gint32 x = 0, y = 0, width = 0, height = 0;
    if (GVariant* nested = shaped(r, "((iiii))"))
        g_variant_get(nested, "((iiii))", &x, &y, &width, &height);
    else if (GVariant* flat = shaped(r, "(iiii)"))
        g_variant_get(flat, "(iiii)", &x, &y, &width, &height);
    else
        return std::nullopt;
    return QRect(x, y, width, height);
}

std::optional<Reference> reference(const BusReply& r)
{
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    if (GVariant* tuple = shaped(r, "((so))")) {
        g_variant_get(tuple, "((&s&o))", &bus, &path);
        return Reference {QByteArray(bus), QByteArray(path)};
    }
    GVariant* inner = property(r);
    if (!inner)
        return std::nullopt;
    std::optional<Reference> result;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE("(so)"))) {
        g_variant_get(inner, "(&s&o)", &bus, &path);
        result = Reference {QByteArray(bus), QByteArray(path)};
    }
    g_variant_unref(inner);
    return result;
}

std::optional<QList<Reference>> references(const BusReply& r)
{
    GVariant* tuple = shaped(r, "(a(so))");
    if (!tuple)
        return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(tuple, "(a(so))", &iter);
    QList<Reference> found;
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &bus, &path))
        found.append({QByteArray(bus), QByteArray(path)});
    g_variant_iter_free(iter);
    return found;
}

std::optional<Role> role(const BusReply& r)
{
    const auto number = unsignedInteger(r);
    return number ? std::optional<Role>(Role(*number)) : std::nullopt;
}

std::optional<States> states(const BusReply& r)
{
    GVariant* tuple = shaped(r, "(au)");
    if (!tuple)
        return std::nullopt;
    GVariant* array = g_variant_get_child_value(tuple, 0);
    gsize count = 0;
    const auto* words = static_cast<const guint32*>(g_variant_get_fixed_array(array, &count, sizeof(guint32)));
    std::uint64_t bits = 0;
    if (count >= 1)
        bits |= words[0];
    if (count >= 2)
        bits |= std::uint64_t(words[1]) << 32;
    g_variant_unref(array);
    return States(bits);
}

std::optional<unsigned> interfaces(const BusReply& r)
{
    GVariant* tuple = shaped(r, "(as)");
    if (!tuple)
        return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(tuple, "(as)", &iter);
    unsigned bits = 0;
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name))
        bits |= interfaceBit(name);
    g_variant_iter_free(iter);
    return bits;
}

QHash<QString, QString> attributes(const BusReply& r)
{
    QHash<QString, QString> found;
    GVariant* tuple = shaped(r, "(a{ss})");
    if (!tuple)
        return found;
    GVariantIter* iter = nullptr;
    g_variant_get(tuple, "(a{ss})", &iter);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_next(iter, "{&s&s}", &key, &value))
        found.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    g_variant_iter_free(iter);
    return found;
}

std::optional<QStringList> actions(const BusReply& r)
{
    if (!r.ok())
        return r.error == AXError::attributeUnsupported ? std::optional<QStringList>(QStringList()) : std::nullopt;
    GVariant* tuple = shaped(r, "(a(sss))");
    if (!tuple)
        return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(tuple, "(a(sss))", &iter);
    QStringList names;
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "(&s&s&s)", &name, nullptr, nullptr))
        names.append(QString::fromUtf8(name));
    g_variant_iter_free(iter);
    return names;
}

std::optional<Reference> relationTarget(const BusReply& r, Relation type)
{
    GVariant* tuple = shaped(r, "(a(ua(so)))");
    if (!tuple)
        return std::nullopt;
    GVariant* relations = g_variant_get_child_value(tuple, 0);
    std::optional<Reference> found;
    const gsize count = g_variant_n_children(relations);
    for (gsize i = 0; i < count && !found; ++i) {
        GVariant* relation = g_variant_get_child_value(relations, i);
        guint32 relationType = 0;
        GVariantIter* targets = nullptr;
        g_variant_get(relation, "(ua(so))", &relationType, &targets);
        const gchar* bus = nullptr;
        const gchar* path = nullptr;
        if (relationType == std::uint32_t(type) && g_variant_iter_next(targets, "(&s&o)", &bus, &path))
            found = Reference {QByteArray(bus), QByteArray(path)};
        g_variant_iter_free(targets);
        g_variant_unref(relation);
    }
    g_variant_unref(relations);
    return found;
}

std::optional<std::pair<qint64, qint64>> selection(const BusReply& r)
{
    GVariant* tuple = shaped(r, "(ii)");
    if (!tuple)
        return std::nullopt;
    gint32 start = 0, end = 0;
    g_variant_get(tuple, "(ii)", &start, &end);
    if (start == end)
        return std::nullopt;
    return std::pair {qint64(std::min(start, end)), qint64(std::max(start, end))};
}

AXError writeError(const BusReply& r)
{
    if (r.ok())
        return boolean(r).value_or(true) ? AXError::success : AXError::failure;
    return r.error;
}

AXError actionError(const BusReply& r)
{
    if (r.ok())
        return boolean(r).value_or(true) ? AXError::success : AXError::cannotComplete;
    return r.error == AXError::attributeUnsupported ? AXError::actionUnsupported : r.error;
}

} // namespace kavo::atspi::reply
