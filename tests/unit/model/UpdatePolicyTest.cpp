#include "Kavo/model/AppVersion.h"
#include "Kavo/model/UpdatePolicy.h"

#include <gtest/gtest.h>

namespace kavo::test {

TEST(AppVersion, PartsOfAVersionText)
{
    const struct {
        const char* text;
        QList<int> parts;
    } cases[] = {
        {"2", {2, 0, 0}},          {"1.4", {1, 4, 0}},    {"1.2.3.4", {1, 2, 3, 4}},
        {"1..2", {1, 2, 0}},       {"dev", {0, 0, 0}},    {"", {0, 0, 0}},
        {"1.2a", {0, 0, 0}},       {"v1.2", {0, 0, 0}},   {"1.-2", {0, 0, 0}},
        {"10.0.0.1", {10, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppVersion(QString::fromLatin1(c.text)).parts, c.parts);
    }
}

TEST(AppVersion, Order)
{
    const struct {
        const char* lower;
        const char* higher;
    } ordered[] = {
        {"1.9", "1.10"}, {"1.2", "1.2.0.1"}, {"dev", "0.0.1"}, {"0.9.9", "1"}, {"1.2.3", "1.3"},
    };
    for (const auto& c : ordered) {
        SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
        const AppVersion lower{QString::fromLatin1(c.lower)}, higher{QString::fromLatin1(c.higher)};
        EXPECT_TRUE(lower < higher);
        EXPECT_FALSE(higher < lower);
        EXPECT_TRUE(higher > lower);
        EXPECT_TRUE(lower <= higher);
        EXPECT_FALSE(lower >= higher);
    }
    const AppVersion short12{QStringLiteral("1.2")}, long12{QStringLiteral("1.2.0.0")};
    EXPECT_FALSE(short12 < long12);
    EXPECT_FALSE(long12 < short12);
    EXPECT_TRUE(short12 <= long12 && short12 >= long12);
    EXPECT_FALSE(short12 == long12) << "equality compares the parts lists";
    EXPECT_TRUE(AppVersion(QStringLiteral("1.2")) == AppVersion(QStringLiteral("1.2.0")));
}

TEST(UpdatePolicy, Decision)
{
    using D = UpdateDecision;
    const std::optional<QString> none;
    const auto v = [](const char* text) { return std::optional<QString>(QString::fromLatin1(text)); };
    const struct {
        const char* current;
        std::optional<QString> latest, minimum;
        bool recording;
        UpdateDecision expected;
    } cases[] = {
        {"1.0.0", v("1.2.0"), v("1.1.0"), false, D::required(QStringLiteral("1.2.0"))},
        {"1.0.0", v("1.2.0"), v("1.0.0"), false, D::available(QStringLiteral("1.2.0"))},
        {"1.0.0", none, v("1.1"), false, D::required(QStringLiteral("1.1"))},
        {"1.0.0", v("1.2.0"), v("1.1.0"), true, D::deferred()},
        {"1.0.0", none, none, true, D::deferred()},
        {"dev", v("0.1"), none, false, D::available(QStringLiteral("0.1"))},
        {"1.2.0", v("1.2"), none, false, D()},
        {"1.3.0", v("1.2.0"), v("1.1.0"), false, D()},
        // A latest version older than the minimum is refused by the service too: the one
        // to install is the minimum.
        {"1.0.0", v("1.0.5"), v("1.1.0"), false, D::required(QStringLiteral("1.1.0"))},
        {"1.0.0", v("1.1.0"), v("1.1"), false, D::required(QStringLiteral("1.1"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " latest " << c.latest.value_or("-").toStdString()
                                        << " minimum " << c.minimum.value_or("-").toStdString());
        const UpdateDecision decision
            = UpdatePolicy::decision(QString::fromLatin1(c.current), c.latest, c.minimum, c.recording);
        EXPECT_EQ(decision.kind, c.expected.kind);
        EXPECT_EQ(decision.version, c.expected.version);
    }
}

TEST(UpdatePolicy, ShouldCheck)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    EXPECT_FALSE(UpdatePolicy::shouldCheck(now.addSecs(-86'399), now, false));
    EXPECT_TRUE(UpdatePolicy::shouldCheck(now.addSecs(-86'400), now, false));
    EXPECT_TRUE(UpdatePolicy::shouldCheck(std::nullopt, now, false));
    EXPECT_FALSE(UpdatePolicy::shouldCheck(now.addSecs(3'600), now, false)) << "a last check in the future";
    EXPECT_FALSE(UpdatePolicy::shouldCheck(std::nullopt, now, true));
    EXPECT_FALSE(UpdatePolicy::shouldCheck(now.addSecs(-900'000), now, true));
}

TEST(UpdatePolicy, LatestVersionOfTheManifest)
{
    const struct {
        const char* manifest;
        std::optional<QString> version;
    } cases[] = {
        {R"({"latest": {"version": "1.2"}})", QStringLiteral("1.2")},
        {R"({"latest": {"version": "1.2.3"}, "other": 1})", QStringLiteral("1.2.3")},
        {R"({"latest": {"version": "10.0.0.1"}})", QStringLiteral("10.0.0.1")},
        {R"({"latest": {"version": "1"}})", std::nullopt},
        {R"({"latest": {"version": "1.2.3.4.5"}})", std::nullopt},
        {R"({"latest": {"version": "v1.2"}})", std::nullopt},
        {R"({"latest": {"version": "1.2-beta"}})", std::nullopt},
        {R"({"latest": {"version": "1.2\n"}})", std::nullopt},
        {R"({"latest": {"version": 1.2}})", std::nullopt},
        {R"({"version": "1.2"})", std::nullopt},
        {R"({"latest": "1.2"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        EXPECT_EQ(UpdatePolicy::latestVersion(QByteArray(c.manifest)), c.version);
    }
}

} // namespace kavo::test
