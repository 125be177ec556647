#include "Kavo/platform/linux/atspi/AtspiReply.h"

#include <gtest/gtest.h>

namespace kavo::atspi {

namespace {

// A reply as the bus hands it over: the tuple, owned.
BusReply answer(GVariant* tuple)
{
    return BusReply {Variant(g_variant_ref_sink(tuple)), AXError::success};
}

BusReply failed(AXError error)
{
    return BusReply {Variant(), error};
}

BusReply property(GVariant* value)
{
    return answer(g_variant_new("(v)", value));
}

GVariant* relationSet(std::initializer_list<std::pair<Relation, const char*>> relations)
{
    GVariantBuilder set;
    g_variant_builder_init(&set, G_VARIANT_TYPE("a(ua(so))"));
    for (const auto& [type, path] : relations) {
        GVariantBuilder targets;
        g_variant_builder_init(&targets, G_VARIANT_TYPE("a(so)"));
        if (path)
            g_variant_builder_add(&targets, "(so)", ":1.5", path);
        g_variant_builder_add(&set, "(ua(so))", std::uint32_t(type), &targets);
    }
    return g_variant_new("(a(ua(so)))", &set);
}

} // namespace

TEST(AtspiReplyTest, scalarsOfTheirOwnShapeOnly)
{
    EXPECT_EQ(reply::string(answer(g_variant_new("(s)", "Grüße"))), QStringLiteral("Grüße"));
    EXPECT_EQ(reply::boolean(answer(g_variant_new("(b)", FALSE))), false);
    EXPECT_EQ(reply::integer(answer(g_variant_new("(i)", -7))), -7);
    EXPECT_EQ(reply::unsignedInteger(answer(g_variant_new("(u)", 4000000000u))), 4000000000u);
    EXPECT_EQ(reply::propertyString(property(g_variant_new_string("Name"))), QStringLiteral("Name"));
    EXPECT_EQ(reply::propertyDouble(property(g_variant_new_double(0.5))), 0.5);
    EXPECT_EQ(reply::propertyInt(property(g_variant_new_int32(12))), 12);
    EXPECT_EQ(reply::propertyBoolean(property(g_variant_new_boolean(TRUE))), true);
    EXPECT_EQ(reply::role(answer(g_variant_new("(u)", 43u))), Role::pushButton);

    // Another shape, a property of another type and a failed call give nothing.
    EXPECT_FALSE(reply::string(answer(g_variant_new("(i)", 1))));
    EXPECT_FALSE(reply::integer(answer(g_variant_new("(u)", 1u))));
    EXPECT_FALSE(reply::propertyDouble(property(g_variant_new_int32(1))));
    EXPECT_FALSE(reply::propertyString(answer(g_variant_new("(s)", "not a property"))));
    EXPECT_FALSE(reply::boolean(failed(AXError::cannotComplete)));
    EXPECT_FALSE(reply::role(failed(AXError::invalidElement)));
}

TEST(AtspiReplyTest, rectanglesAndReferencesInEveryShapeTheBusUses)
{
    EXPECT_EQ(reply::rect(answer(g_variant_new("((iiii))", 1, 2, 30, 40))), QRect(1, 2, 30, 40));
    EXPECT_EQ(reply::rect(answer(g_variant_new("(iiii)", -5, 0, 3, 4))), QRect(-5, 0, 3, 4));
    EXPECT_FALSE(reply::rect(answer(g_variant_new("(ii)", 1, 2))));

    const Reference expected {":1.5", "/org/a11y/atspi/accessible/7"};
    EXPECT_EQ(reply::reference(answer(g_variant_new("((so))", ":1.5", "/org/a11y/atspi/accessible/7"))), expected);
    EXPECT_EQ(reply::reference(property(g_variant_new("(so)", ":1.5", "/org/a11y/atspi/accessible/7"))), expected);
    EXPECT_FALSE(reply::reference(property(g_variant_new_string("/org/a11y/atspi/accessible/7"))));

    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("a(so)"));
    g_variant_builder_add(&children, "(so)", ":1.5", "/a");
    g_variant_builder_add(&children, "(so)", ":1.6", "/b");
    EXPECT_EQ(reply::references(answer(g_variant_new("(a(so))", &children))),
              (QList<Reference> {{":1.5", "/a"}, {":1.6", "/b"}}));
    EXPECT_FALSE(reply::references(failed(AXError::cannotComplete)));
}

TEST(AtspiReplyTest, statesSpanBothWords)
{
    const guint32 words[] = {(1u << unsigned(State::focused)) | (1u << unsigned(State::showing)),
                             1u << (unsigned(State::readOnly) - 32)};
    const auto states = reply::states(answer(g_variant_new(
        "(@au)", g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, words, 2, sizeof(guint32)))));
    ASSERT_TRUE(states);
    EXPECT_TRUE(states->has(State::focused));
    EXPECT_TRUE(states->has(State::showing));
    EXPECT_TRUE(states->has(State::readOnly));
    EXPECT_FALSE(states->has(State::enabled));

    const guint32 one[] = {1u << unsigned(State::enabled)};
    EXPECT_EQ(reply::states(answer(g_variant_new(
                                "(@au)", g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, one, 1, sizeof(guint32)))))
                  ->bits(),
              States({State::enabled}).bits());
}

TEST(AtspiReplyTest, interfacesAttributesAndActions)
{
    const char* names[] = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Text", "org.a11y.atspi.Value",
                           "org.a11y.atspi.Collection", "org.a11y.atspi.Action"};
    EXPECT_EQ(reply::interfaces(answer(g_variant_new("(@as)", g_variant_new_strv(names, 5)))),
              unsigned(textInterface | valueInterface | actionInterface));

    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "placeholder-text", "Search");
    g_variant_builder_add(&attributes, "{ss}", "xml-roles", "searchbox");
    const auto found = reply::attributes(answer(g_variant_new("(a{ss})", &attributes)));
    EXPECT_EQ(found.value(QStringLiteral("placeholder-text")), QStringLiteral("Search"));
    EXPECT_EQ(found.value(QStringLiteral("xml-roles")), QStringLiteral("searchbox"));
    EXPECT_TRUE(reply::attributes(failed(AXError::cannotComplete)).isEmpty());

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("a(sss)"));
    g_variant_builder_add(&actions, "(sss)", "click", "Clicks", "");
    g_variant_builder_add(&actions, "(sss)", "toggle", "", "");
    EXPECT_EQ(reply::actions(answer(g_variant_new("(a(sss))", &actions))),
              (QStringList {QStringLiteral("click"), QStringLiteral("toggle")}));
    // No Action interface: no actions; any other failure: unknown.
    EXPECT_EQ(reply::actions(failed(AXError::attributeUnsupported)), QStringList());
    EXPECT_FALSE(reply::actions(failed(AXError::cannotComplete)));
}

TEST(AtspiReplyTest, relationTargetIsTheFirstOfItsType)
{
    const auto set = answer(relationSet({{Relation::describedBy, nullptr},
                                         {Relation::labelledBy, "/label"},
                                         {Relation::describedBy, "/help"},
                                         {Relation::describedBy, "/later"}}));
    EXPECT_EQ(reply::relationTarget(set, Relation::labelledBy), (Reference {":1.5", "/label"}));
    EXPECT_EQ(reply::relationTarget(set, Relation::describedBy), (Reference {":1.5", "/help"}));
    EXPECT_FALSE(reply::relationTarget(answer(relationSet({{Relation::describedBy, "/help"}})), Relation::labelledBy));
}

TEST(AtspiReplyTest, accessiblePropertiesOfOneGetAll)
{
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "toolkit", "gtk");
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&all, "{sv}", "Parent", g_variant_new("(so)", ":1.5", "/org/a11y/atspi/accessible/3"));
    g_variant_builder_add(&all, "{sv}", "Name", g_variant_new_string("Save"));
    g_variant_builder_add(&all, "{sv}", "Description", g_variant_new_string(""));
    g_variant_builder_add(&all, "{sv}", "Attributes", g_variant_builder_end(&attributes));
    g_variant_builder_add(&all, "{sv}", "ChildCount", g_variant_new_int32(0));
    const auto found = reply::accessibleProperties(answer(g_variant_new("(a{sv})", &all)));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, QStringLiteral("Save"));
    EXPECT_EQ(found->description, QString());
    EXPECT_EQ(found->parent, (Reference {":1.5", "/org/a11y/atspi/accessible/3"}));
    EXPECT_EQ(found->attributes, (QHash<QString, QString> {{QStringLiteral("toolkit"), QStringLiteral("gtk")}}));

    // A property of another type is left out; a refused call gives nothing.
    GVariantBuilder odd;
    g_variant_builder_init(&odd, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&odd, "{sv}", "Name", g_variant_new_int32(3));
    const auto partial = reply::accessibleProperties(answer(g_variant_new("(a{sv})", &odd)));
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->name);
    EXPECT_FALSE(partial->parent);
    EXPECT_FALSE(reply::accessibleProperties(failed(AXError::attributeUnsupported)));
}

TEST(AtspiReplyTest, selectionsAndWriteOutcomes)
{
    EXPECT_EQ(reply::selection(answer(g_variant_new("(ii)", 9, 4))), (std::pair<qint64, qint64> {4, 9}));
    EXPECT_FALSE(reply::selection(answer(g_variant_new("(ii)", 3, 3))));

    struct Case {
        BusReply reply;
        AXError write;
        AXError action;
    };
    Case cases[] = {
        {answer(g_variant_new("(b)", TRUE)), AXError::success, AXError::success},
        {answer(g_variant_new("()")), AXError::success, AXError::success},
        {answer(g_variant_new("(b)", FALSE)), AXError::failure, AXError::cannotComplete},
        {failed(AXError::attributeUnsupported), AXError::attributeUnsupported, AXError::actionUnsupported},
        {failed(AXError::invalidElement), AXError::invalidElement, AXError::invalidElement},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reply::writeError(c.reply), c.write);
        EXPECT_EQ(reply::actionError(c.reply), c.action);
    }
}

} // namespace kavo::atspi
