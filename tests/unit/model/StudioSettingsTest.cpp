#include "ModelFixture.h"
#include "unit/capture/CaptureFixture.h"

#include "Kavo/capture/CaptureEncoding.h"
#include "Kavo/capture/CaptureWriter.h"
#include "Kavo/platform/UserDefaults.h"

#include <QSignalSpy>

namespace kavo::test {

namespace {

void storeSetting(const QString& key, const QVariant& value)
{
    UserDefaults::store()->setValue(key, value);
}

QVariant storedSetting(const QString& key)
{
    return UserDefaults::store()->value(key);
}

} // namespace

using StudioSettings = ModelTest;

TEST_F(StudioSettings, ANewModelWithoutStoredSettingsHasTheDefaults)
{
    EXPECT_FALSE(studio().allowControl());
    EXPECT_FALSE(studio().diagnosticsOptIn());
    EXPECT_TRUE(studio().showHUD());
    EXPECT_TRUE(studio().autoTrashUploaded());
    EXPECT_EQ(studio().status(), QStringLiteral("Choose a source, then pair with your agent."));
    EXPECT_EQ(studio().server(), Studio::defaultServer);
    EXPECT_EQ(studio().lastErrorCode, QStringLiteral("none"));
    EXPECT_EQ(studio().update(), UpdateDecision());
}

TEST_F(StudioSettings, StoredValuesAreReadStrictly)
{
    storeSetting(QStringLiteral("allowControl"), true);
    storeSetting(QStringLiteral("diagnosticsOptIn"), QStringLiteral("yes")); // not a boolean: absent
    storeSetting(QStringLiteral("showBar"), false);
    storeSetting(QStringLiteral("autoTrashUploaded"), 7); // not a boolean: absent
    EXPECT_TRUE(studio().allowControl());
    EXPECT_FALSE(studio().diagnosticsOptIn());
    EXPECT_FALSE(studio().showHUD());
    EXPECT_TRUE(studio().autoTrashUploaded());
}

TEST_F(StudioSettings, ShowBarStoredAsTextCountsAsAbsent)
{
    storeSetting(QStringLiteral("showBar"), QStringLiteral("off"));
    EXPECT_TRUE(studio().showHUD());
}

TEST_F(StudioSettings, EverySettingIsWrittenOnEveryAssignment)
{
    struct Case {
        const char* key;
        void (Studio::*set)(bool);
    };
    const Case cases[] = {
        {"allowControl", &Studio::setAllowControl},
        {"diagnosticsOptIn", &Studio::setDiagnosticsOptIn},
        {"showBar", &Studio::setShowHUD},
        {"autoTrashUploaded", &Studio::setAutoTrashUploaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        (studio().*c.set)(false);
        EXPECT_EQ(UserDefaults::boolValue(*UserDefaults::store(), QLatin1String(c.key)), false);
        // The same value again is written again: a value changed meanwhile by someone else
        // is overwritten.
        storeSetting(QLatin1String(c.key), true);
        (studio().*c.set)(false);
        EXPECT_EQ(UserDefaults::boolValue(*UserDefaults::store(), QLatin1String(c.key)), false);
    }
}

TEST_F(StudioSettings, ASettingWrittenThroughTheModelIsTheOneANewModelReads)
{
    studio().setShowHUD(false);
    studio().setDiagnosticsOptIn(true);
    Studio again(CaptureJournal(library.path()), studio().services());
    EXPECT_FALSE(again.showHUD());
    EXPECT_TRUE(again.diagnosticsOptIn());
}

// The model and the capture probe read one store: a maximum width stored where the model
// keeps its settings refuses wider encodings.
TEST_F(StudioSettings, TheCaptureProbeReadsTheModelsStore)
{
    studio().setAllowControl(false);
    ASSERT_EQ(storedSetting(QStringLiteral("allowControl")).toString(), QStringLiteral("false"));
    const CaptureEncoding wide{{2560, 1440}, 6000000, false};
    const CaptureEncoding small{{640, 360}, 1000000, false};
    storeSetting(QStringLiteral("captureMaxWidth"), 1280);
    EXPECT_FALSE(CaptureWriter::canEncode(wide));
    EXPECT_TRUE(CaptureWriter::canEncode(small));
}

TEST_F(StudioSettings, SettersAnnounceAndObserveTheSameValueToo)
{
    Studio& model = studio();
    QSignalSpy willChange(&model, &Studio::objectWillChange);
    QSignalSpy statusChanged(&model, &Studio::statusChanged);
    QSignalSpy consentChanged(&model, &Studio::consentChanged);
    model.setStatus(model.status());
    model.setConsent(false);
    model.setConsent(false);
    EXPECT_EQ(statusChanged.count(), 1);
    EXPECT_EQ(consentChanged.count(), 2);
    EXPECT_EQ(willChange.count(), 3);
}

TEST_F(StudioSettings, EveryStatusAndConsentIsLogged)
{
    Studio& model = studio();
    LogLines log;
    model.setStatus(QStringLiteral("Recording Notes"));
    model.setStatus(QStringLiteral("Recording Notes"));
    model.setConsent(true);
    model.setSources({CaptureSource{QStringLiteral("window-7"), QStringLiteral("Notes"), {}, 800, 600, {7}, {}}});
    model.setSelection(QStringLiteral("window-7"));
    model.setCode(QStringLiteral("123-456"));
    model.setConsent(false);
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("status: Recording Notes"), QStringLiteral("status: Recording Notes"),
                                      QStringLiteral("consent=1 blocker=Choose a window or display first."),
                                      QStringLiteral("consent=0 blocker=none")}));
}

TEST_F(StudioSettings, AllowingControlPromptsOnEveryAssignmentAndDropsTheControl)
{
    controls.permitted = false;
    studio().setAllowControl(true);
    studio().setAllowControl(true);
    EXPECT_EQ(controls.prompts, 2);
    studio().setAllowControl(false);
    EXPECT_EQ(controls.prompts, 2) << "turning control off asks nothing";

    controls.permitted = true;
    studio().setAllowControl(true);
    EXPECT_EQ(controls.prompts, 2) << "a granted permission is not asked again";
    studio().setSources({CaptureSource{QStringLiteral("window-7"), QStringLiteral("Notes"), {}, 800, 600, {7}, {}}});
    studio().setSelection(QStringLiteral("window-7"));
    windows.setWindows({WindowInfo{7, 100, QRectF(0, 0, 800, 600), 0, 1, QStringLiteral("Notes"), true}});
    controls.processOfWindow[7] = 100;
    ASSERT_TRUE(studio().desktopControl());
    studio().setAllowControl(true);
    EXPECT_FALSE(studio().control) << "the same value again drops the cached control";
}

TEST_F(StudioSettings, ShowHUDShowsOrHidesTheBar)
{
    studio().setShowHUD(true);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->visible);
    studio().setShowHUD(false);
    EXPECT_FALSE(bar->visible);
    studio().showBar();
    EXPECT_EQ(bar->calls.mid(2), (QStringList{QStringLiteral("show"), QStringLiteral("show")}));
    EXPECT_EQ(UserDefaults::boolValue(*UserDefaults::store(), QStringLiteral("showBar")), true);
    studio().hideBar();
    EXPECT_FALSE(bar->visible);
    EXPECT_EQ(UserDefaults::boolValue(*UserDefaults::store(), QStringLiteral("showBar")), false);
    studio().resizeBar();
    EXPECT_EQ(bar->calls.last(), QStringLiteral("resize"));
}

} // namespace kavo::test
