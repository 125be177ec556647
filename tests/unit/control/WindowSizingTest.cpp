// The preset rules: fitting, placement, the report and what the agent reads of it.
#include "Kavo/control/WindowSizing.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kavo {
namespace {

using Reason = WindowSizing::Report::Reason;

TEST(WindowSizingTest, fit)
{
    struct Case {
        QSizeF size, available, fitted;
    };
    const Case cases[] = {
        {{1280, 720}, {1512, 945}, {1280, 720}},
        {{1920, 1080}, {1440, 875}, {1440, 810}},
        {{1440, 900}, {1000, 1000}, {1000, 625}},
        {{1920, 1080}, {0, 875}, {1920, 1080}},
        {{1920, 1080}, {1440, -1}, {1920, 1080}},
        {{0, 1080}, {1440, 875}, {0, 1080}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowSizing::fit(c.size, c.available), c.fitted) << c.size.width() << " in " << c.available.width();
}

TEST(WindowSizingTest, origin)
{
    struct Case {
        const char* what;
        QSizeF size;
        QRectF frame, visible;
        QPointF origin;
    };
    const Case cases[] = {
        {"pulled left to fit", {1440, 800}, {1000, 100, 500, 400}, {0, 0, 1440, 900}, {0, 100}},
        {"already inside keeps its corner", {800, 600}, {100, 50, 400, 300}, {0, 0, 1440, 900}, {100, 50}},
        {"never above the visible area", {800, 600}, {100, 0, 400, 300}, {0, 30, 1440, 870}, {100, 30}},
        {"pulled up", {800, 600}, {100, 700, 400, 300}, {0, 30, 1440, 870}, {100, 300}},
        {"larger than the area starts at its corner", {2000, 1200}, {100, 100, 400, 300}, {10, 20, 1440, 870}, {10, 20}},
        {"halves go away from zero", {800, 600}, {100.5, 50.5, 400, 300}, {0, 0, 1440, 900}, {101, 51}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowSizing::origin(c.size, c.frame, c.visible), c.origin) << c.what;
}

TEST(WindowSizingTest, report)
{
    struct Case {
        const char* what;
        QSizeF preset, target, before, after;
        bool resized;
        std::optional<Reason> reason;
        int width, height;
    };
    const Case cases[] = {
        {"reached", {1280, 720}, {1280, 720}, {900, 700}, {1280, 721}, true, {}, 1280, 721},
        {"already there", {1280, 720}, {1280, 720}, {1281, 719}, {1281, 719}, false, {}, 1281, 719},
        {"fitted and reached", {1920, 1080}, {1440, 810}, {900, 700}, {1440, 810}, true, Reason::fittedToScreen, 1440, 810},
        {"kept its size", {1280, 720}, {1280, 720}, {900, 700}, {901, 700}, false, Reason::notResizable, 901, 700},
        {"took another size", {1280, 720}, {1280, 720}, {900, 700}, {1000, 720}, true, Reason::appLimited, 1000, 720},
        {"rounded halves away", {1280, 720}, {1280, 720}, {900, 700}, {1279.5, 719.5}, true, {}, 1280, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto report = WindowSizing::report(QStringLiteral("p"), c.preset, c.target, c.before, c.after);
        EXPECT_EQ(report, (WindowSizing::Report {QStringLiteral("p"), c.width, c.height, c.resized, c.reason, {}}));
    }
}

TEST(WindowSizingTest, payloadAndReasons)
{
    const auto text = [](const WindowSizing::Report& report) {
        return QString::fromUtf8(QJsonDocument(report.payload()).toJson(QJsonDocument::Compact));
    };
    EXPECT_EQ(text({QStringLiteral("1280x720"), 1280, 720, true, {}, {}}),
              QStringLiteral(R"({"height":720,"requested":"1280x720","resized":true,"width":1280})"));
    EXPECT_EQ(text({QStringLiteral("1920x1080"), 1440, 810, true, Reason::fittedToScreen, false}),
              QStringLiteral(R"({"height":810,"reason":"fitted_to_screen","requested":"1920x1080","resized":true,"restored":false,"width":1440})"));
    const std::pair<Reason, const char*> raw[] = {{Reason::controlOff, "control_off"},
                                                  {Reason::display, "display"},
                                                  {Reason::notResizable, "not_resizable"},
                                                  {Reason::fittedToScreen, "fitted_to_screen"},
                                                  {Reason::appLimited, "app_limited"}};
    for (const auto& [reason, name] : raw) {
        EXPECT_EQ(WindowSizing::Report::rawValue(reason), QString::fromLatin1(name));
        EXPECT_EQ(WindowSizing::Report::reasonFrom(QString::fromLatin1(name)), reason);
    }
    EXPECT_EQ(WindowSizing::Report::reasonFrom(QStringLiteral("too_big")), std::nullopt);
    EXPECT_EQ(WindowSizing::presets().keys(),
              (QStringList {QStringLiteral("1280x720"), QStringLiteral("1440x900"), QStringLiteral("1920x1080")}));
}

} // namespace
} // namespace kavo
