// The preview stage on the test desktop: a real model lists the test program's windows, takes
// the chosen one's still and records it; the stage shows the hint, the spinner, the still with
// its title and size, the failure without a spinner, and the recording mark with its time.
#include "Kavo/ui/main/CaptureIndicator.h"
#include "Kavo/ui/main/DigitCellLabel.h"
#include "Kavo/ui/main/PreviewStage.h"

#include "Kavo/capture/Capture.h"

#include "desktop/capture/TestWindows.h"
#include "desktop/model/StudioDesktopFixture.h"
#include "support/RunTask.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

class PreviewStageOnTheDesktop : public StudioDesktopTest {
protected:
    PreviewStage& show()
    {
        auto* layout = new QVBoxLayout(&window);
        m_stage = new PreviewStage(*studio);
        layout->addWidget(m_stage);
        window.resize(800, 420);
        window.move(1000, 560);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return *m_stage;
    }

    // The test program's window, listed by the model.
    CaptureSource listed(std::uint32_t xid)
    {
        std::optional<CaptureSource> found;
        EXPECT_TRUE(spinUntil([&] {
            runTask(studio->refresh());
            for (const CaptureSource& source : studio->sources())
                if (source.windowIDs == QList<std::uint32_t>{xid})
                    found = source;
            return found.has_value();
        }, 30s));
        return found.value_or(CaptureSource{});
    }

    QColor stillCentre()
    {
        const QImage shot = m_stage->grab().toImage();
        const QPointF centre = m_stage->stillRect().center() * shot.devicePixelRatio();
        return shot.pixelColor(centre.toPoint());
    }

    QWidget window;
    TestWindows program;

private:
    PreviewStage* m_stage = nullptr;
};

} // namespace

TEST_F(PreviewStageOnTheDesktop, HintThenSpinnerThenTheStillWithTitleAndSize)
{
    PreviewStage& stage = show();
    EXPECT_EQ(stage.content(), PreviewStage::Content::hint);
    EXPECT_FALSE(stage.hasSourceBar());
    EXPECT_FALSE(stage.spinnerRunning());

    const QColor green(30, 160, 60);
    const CaptureSource source = listed(program.open(QStringLiteral("stage"), QRect(80, 80, 640, 400), green));
    studio->setSelection(source.id);
    // No still yet: the spinner turns over the source bar.
    EXPECT_EQ(stage.content(), PreviewStage::Content::spinner);
    EXPECT_TRUE(stage.spinnerRunning());
    EXPECT_TRUE(stage.hasSourceBar());

    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.content() == PreviewStage::Content::still; }, 30000));
    EXPECT_FALSE(stage.spinnerRunning());
    EXPECT_TRUE(near(stillCentre(), green)) << stillCentre().name().toStdString();
    EXPECT_TRUE(stage.hasSourceBar());
    EXPECT_EQ(PreviewStage::sizeText(source.width, source.height), QStringLiteral("640\u00d7400"));
    // The still keeps its proportions inside the stage.
    const QRectF still = stage.stillRect();
    EXPECT_NEAR(still.width() / still.height(), 640.0 / 400.0, 0.02);
}

TEST_F(PreviewStageOnTheDesktop, AWindowClosedBeforeItsStillStopsTheSpinner)
{
    PreviewStage& stage = show();
    const CaptureSource source = listed(program.open(QStringLiteral("gone"), QRect(80, 80, 640, 400), QColor(200, 40, 40)));
    program.close(QStringLiteral("gone"));
    ASSERT_TRUE(spinUntil([&] { return !runTask(screen.shareableContent(true, true)).window(source.windowIDs.first()); }, 10s));
    studio->setSelection(source.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return studio->previewFailed(); }, 30000));
    // Not shown as work in progress: the hint's symbol without its text, the bar kept.
    EXPECT_EQ(stage.content(), PreviewStage::Content::failed);
    EXPECT_FALSE(stage.spinnerRunning());
    EXPECT_TRUE(stage.hasSourceBar());
}

TEST_F(PreviewStageOnTheDesktop, ARecordingShowsTheMarkAndCountsUpThenTheStillReturns)
{
    PreviewStage& stage = show();
    const QColor blue(40, 60, 200);
    const CaptureSource source = listed(program.open(QStringLiteral("recorded"), QRect(80, 80, 640, 400), blue));
    studio->setSelection(source.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.content() == PreviewStage::Content::still; }, 30000));

    studio->setRecordingSource(source.title);
    studio->setRecording(true);
    auto* time = stage.findChild<DigitCellLabel*>(QStringLiteral("runningTime"));
    ASSERT_TRUE(time);
    EXPECT_EQ(stage.content(), PreviewStage::Content::recording);
    EXPECT_FALSE(stage.hasSourceBar());
    EXPECT_TRUE(time->isVisible());
    EXPECT_EQ(time->text(), QStringLiteral("0:00")) << "no frame written yet";

    QTemporaryDir folder;
    runTask(studio->capture().start(source, folder.filePath(QStringLiteral("stage.mp4"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return time->text() == QStringLiteral("0:01"); }, 5000)) << time->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return time->text() == QStringLiteral("0:02"); }, 5000)) << time->text().toStdString();

    runTask(studio->capture().stop());
    studio->setRecording(false);
    EXPECT_EQ(stage.content(), PreviewStage::Content::still);
    EXPECT_FALSE(time->isVisible());
    EXPECT_TRUE(stage.hasSourceBar());
    EXPECT_TRUE(near(stillCentre(), blue));
}

} // namespace kavo::test
