#include "Kavo/capture/LocalCapture.h"

#include <QUuid>
#include <gtest/gtest.h>

#include <optional>

namespace kavo {

namespace {

using Stage = LocalCapture::Stage;

} // namespace

TEST(LocalCapture, CanRetryOnlyASavedMeasuredRecordOfThisServerAndDevice)
{
    LocalCapture base;
    base.id = QUuid::fromString(QLatin1String("10000000-0000-4000-8000-000000000001"));
    base.createdAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    base.width = 1280;
    base.height = 720;
    base.stage = Stage::saved;
    base.durationMs = 1000;
    base.serverOrigin = QStringLiteral("https://a.example");
    base.deviceId = QStringLiteral("dev");
    const QString server = QStringLiteral("https://a.example");
    const std::optional<QString> device = QStringLiteral("dev");

    struct Case {
        const char* what;
        void (*change)(LocalCapture&);
        std::optional<QString> device;
        bool expected;
    };
    const Case cases[] = {
        {"as made", [](LocalCapture&) {}, device, true},
        {"uploaded", [](LocalCapture& c) { c.stage = Stage::uploaded; }, device, false},
        {"interrupted", [](LocalCapture& c) { c.stage = Stage::interrupted; }, device, false},
        {"no duration", [](LocalCapture& c) { c.durationMs.reset(); }, device, false},
        {"other server", [](LocalCapture& c) { c.serverOrigin = QStringLiteral("https://b.example"); }, device, false},
        {"no server", [](LocalCapture& c) { c.serverOrigin.reset(); }, device, false},
        {"other device", [](LocalCapture&) {}, QStringLiteral("dev2"), false},
        {"no device here", [](LocalCapture&) {}, std::nullopt, false},
        {"no device on either side", [](LocalCapture& c) { c.deviceId.reset(); }, std::nullopt, false},
    };
    for (const Case& c : cases) {
        LocalCapture record = base;
        c.change(record);
        EXPECT_EQ(record.canRetry(server, c.device), c.expected) << c.what;
    }
}

TEST(LocalCapture, IdsAreStrictCanonicalUuids)
{
    EXPECT_TRUE(LocalCapture::parseId(QStringLiteral("0b9e3c1a-5d4f-4e2a-9c7b-1f2e3d4c5b6a")));
    EXPECT_TRUE(LocalCapture::parseId(QStringLiteral("0B9E3C1A-5D4F-4E2A-9C7B-1F2E3D4C5B6A")));
    for (const char* text : {"{0b9e3c1a-5d4f-4e2a-9c7b-1f2e3d4c5b6a}", "0b9e3c1a5d4f4e2a9c7b1f2e3d4c5b6a",
                             "0b9e3c1a-5d4f-4e2a-9c7b-1f2e3d4c5b6", "0b9e3c1a-5d4f-4e2a-9c7b-1f2e3d4c5b6g",
                             "0b9e3c1a-5d4f-4e2a+9c7b-1f2e3d4c5b6a", ""})
        EXPECT_FALSE(LocalCapture::parseId(QLatin1String(text))) << text;
}

} // namespace kavo
