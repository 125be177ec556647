#include "Kavo/app/UpdaterBridge.h"

#include "Kavo/platform/UserDefaults.h"
#include "Kavo/platform/shared/KavoError.h"
#include "support/RunTask.h"
#include "unit/model/ModelFixture.h"

#include <QSettings>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

class RecordingEngine final : public UpdateEngine {
public:
    void start(Delegate& given) override
    {
        delegate = &given;
        ++starts;
    }
    Delegate* delegate = nullptr;
    int starts = 0;
};

class UpdaterBridgeTest : public ModelTest {
protected:
    UpdaterBridge& bridge()
    {
        if (!m_bridge)
            m_bridge = std::make_unique<UpdaterBridge>(studio(), engine, clock);
        return *m_bridge;
    }
    // A relaunch asked for now; the returned counter is how often its install block ran.
    std::shared_ptr<int> askRelaunch(bool* postponed)
    {
        auto installs = std::make_shared<int>(0);
        *postponed = bridge().shouldPostponeRelaunch([installs] { ++*installs; });
        return installs;
    }
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        QCoreApplication::processEvents();
    }

    RecordingEngine engine;

private:
    std::unique_ptr<UpdaterBridge> m_bridge;
};

TEST_F(UpdaterBridgeTest, StartsTheEngineOnceAsItsDelegate)
{
    bridge();
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.delegate, &bridge());
}

TEST_F(UpdaterBridgeTest, ChecksAndRelaunchesWaitForRecordingsAndUploads)
{
    struct Case {
        const char* name;
        bool recording;
        bool uploading;
        bool refused;
    };
    const Case cases[] = {
        {"idle", false, false, false},
        {"recording", true, false, true},
        {"uploading", false, true, true},
        {"both", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studio().setRecording(c.recording);
        studio().setUploading(c.uploading);
        if (c.refused) {
            try {
                bridge().mayPerformUpdateCheck();
                ADD_FAILURE() << "the check was allowed";
            } catch (const KavoError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("Recording or uploading; update check postponed."));
            }
        } else {
            EXPECT_NO_THROW(bridge().mayPerformUpdateCheck());
        }
        bool postponed = false;
        const auto installs = askRelaunch(&postponed);
        EXPECT_EQ(postponed, c.refused);
        QCoreApplication::processEvents();
        EXPECT_EQ(*installs, 0);
        studio().setRecording(false);
        studio().setUploading(false);
        advance(2s);
        // A relaunch that was not postponed is the engine's own: the block is not kept.
        EXPECT_EQ(*installs, c.refused ? 1 : 0);
    }
}

TEST_F(UpdaterBridgeTest, APostponedRelaunchInstallsOnceAboutTwoSecondsAfterTheWorkEnds)
{
    studio().setUploading(true);
    bool postponed = false;
    const auto installs = askRelaunch(&postponed);
    ASSERT_TRUE(postponed);
    ASSERT_TRUE(spinUntil([this] { return clock.sleepers() == 1; }));

    advance(4s);
    EXPECT_EQ(*installs, 0) << "installed during the upload";
    // The upload ends and a recording starts at once: still waiting.
    studio().setUploading(false);
    studio().setRecording(true);
    advance(2s);
    EXPECT_EQ(*installs, 0);

    advance(1s);
    studio().setRecording(false);
    advance(900ms);
    EXPECT_EQ(*installs, 0) << "installed before the next look at the flags";
    advance(200ms);
    EXPECT_EQ(*installs, 1);
    advance(10s);
    EXPECT_EQ(*installs, 1);
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(UpdaterBridgeTest, EachPostponedRelaunchWaitsWithItsOwnBlock)
{
    studio().setRecording(true);
    bool first = false;
    bool second = false;
    const auto firstInstalls = askRelaunch(&first);
    const auto secondInstalls = askRelaunch(&second);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(spinUntil([this] { return clock.sleepers() == 2; }));
    studio().setRecording(false);
    advance(2s);
    EXPECT_EQ(*firstInstalls, 1);
    EXPECT_EQ(*secondInstalls, 1);
}

TEST_F(UpdaterBridgeTest, TheBetaChannelFollowsTheStrictSetting)
{
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        QSet<QString> channels;
    };
    const Case cases[] = {
        {"absent", std::nullopt, {}},
        {"false", QVariant(false), {}},
        {"true", QVariant(true), {QStringLiteral("beta")}},
        {"text YES is no boolean", QVariant(QStringLiteral("YES")), {}},
        {"a number is no boolean", QVariant(1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const auto store = UserDefaults::store();
            if (c.stored)
                store->setValue(QStringLiteral("betaUpdates"), *c.stored);
            else
                store->remove(QStringLiteral("betaUpdates"));
        }
        EXPECT_EQ(bridge().allowedChannels(), c.channels);
    }
}

} // namespace
} // namespace kavo::test
