// The command loop on the test desktop: the model paired with the service stand-in over real
// HTTP relays the agent's desktop methods to a real desktop control of the Qt fixture's
// window, on the control's worker, and answers with the value and the meta block.
#include "AgentDesktopTest.h"

namespace kavo::test {
namespace {

using namespace std::chrono_literals;
using service::CommandReply;

class CommandLoopDesktopTest : public AgentDesktopTest {
protected:
    void SetUp() override
    {
        AgentDesktopTest::SetUp();
        const std::uint32_t window = desktop.fixture().window();
        CaptureSource source;
        source.id = QStringLiteral("window-%1").arg(window);
        source.title = QStringLiteral("Fixture — Kavo fixture");
        source.windowIDs = {window};
        source.width = 800;
        source.height = 600;
        share(source);
    }

    static QString refOf(const QString& outline, const QString& label)
    {
        for (const QString& line : outline.split(u'\n')) {
            if (!line.contains(label))
                continue;
            const qsizetype at = line.indexOf(QStringLiteral("ref_"));
            qsizetype end = at + 4;
            while (end < line.size() && line[end].isDigit())
                ++end;
            return at < 0 ? QString() : line.mid(at, end - at);
        }
        return {};
    }
};

TEST_F(CommandLoopDesktopTest, DesktopMethodsReachTheSharedWindowThroughTheLoop)
{
    const CommandReply read = reply(QStringLiteral("readPage"));
    ASSERT_FALSE(read.isError()) << read.error().toStdString();
    const QString outline = read.value().toString();
    EXPECT_TRUE(outline.contains(QStringLiteral("button \"Save\""))) << qPrintable(outline);
    const QString save = refOf(outline, QStringLiteral("button \"Save\""));
    ASSERT_FALSE(save.isEmpty());

    const int since = desktop.fixture().mark();
    const CommandReply click = reply(QStringLiteral("pointer"),
                                     QJsonArray {QStringLiteral("left_click"), QJsonObject {{"type", "ref"}, {"ref", save}}});
    ASSERT_FALSE(click.isError()) << click.error().toStdString();
    EXPECT_TRUE(click.value().isNull());
    EXPECT_TRUE(desktop.fixture().waitForLine(QStringLiteral("pressed save"), since, 10s));
    // The click is in the telemetry of the reply and of the next one.
    EXPECT_FALSE(click.meta().value("semanticTimeline").toArray().isEmpty());
    EXPECT_FALSE(reply(QStringLiteral("markDemoMoment")).meta().value("pointerTelemetry").toArray().isEmpty());

    const QString url = reply(QStringLiteral("currentUrl")).value().toString();
    EXPECT_TRUE(url.startsWith(Studio::defaultServer + QStringLiteral("/desktop/"))) << qPrintable(url);
    EXPECT_NE(url, Studio::defaultServer + QStringLiteral("/desktop/unknown"));
}

TEST_F(CommandLoopDesktopTest, AFailedDesktopMethodIsAnsweredWithItsCodeAndTheLoopGoesOn)
{
    EXPECT_EQ(reply(QStringLiteral("pointer"), QJsonArray {QStringLiteral("left_click")}).error(),
              "local_method_forbidden");
    EXPECT_EQ(reply(QStringLiteral("formInput"), QJsonArray {QStringLiteral("ref_99999"), true}).error(),
              "local_browser_action_failed");
    EXPECT_TRUE(standardError.contains("kavo command pointer failed: local_method_forbidden: invalid pointer target\n"))
        << standardError.constData();
    EXPECT_TRUE(studio->connected());
    EXPECT_TRUE(reply(QStringLiteral("pageText")).value().toString().contains(QStringLiteral("Welcome to the")));
}

} // namespace
} // namespace kavo::test
