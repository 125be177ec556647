#include "Kavo/ui/main/RecordingRow.h"

#include "unit/model/WorkspaceModelFixture.h"

#include <QAbstractButton>
#include <QTest>

namespace kavo::test {

namespace {

const QColor muted(100, 114, 125);
const QColor accent(64, 95, 109);
const QColor ready(63, 107, 92);
const QColor recordingColour(211, 107, 89);
const QColor danger(145, 78, 70);

LocalCapture recordingAt(LocalCapture::Stage stage, std::optional<QString> origin = std::nullopt)
{
    LocalCapture item;
    item.id = QUuid::createUuid();
    item.createdAt = QDateTime(QDate(2026, 5, 4), QTime(13, 7), Qt::UTC);
    item.stage = stage;
    item.durationMs = 125'300;
    item.width = 1440;
    item.height = 900;
    item.serverOrigin = std::move(origin);
    return item;
}

} // namespace

TEST(RecordingRowText, StateFollowsTheStageAndTheOrigin)
{
    using Stage = LocalCapture::Stage;
    struct Case {
        Stage stage;
        std::optional<QString> origin;
        const char* label;
        QColor colour;
    };
    const QString origin = QStringLiteral("https://kavo.example");
    const Case cases[] = {
        {Stage::recording, std::nullopt, "Recording", recordingColour},
        {Stage::finalizing, origin, "Recording", recordingColour},
        {Stage::saved, origin, "Not uploaded", muted},
        {Stage::saved, std::nullopt, "Saved", muted},
        {Stage::uploading, origin, "Uploading", accent},
        {Stage::uploaded, origin, "In your library", ready},
        {Stage::interrupted, std::nullopt, "Interrupted", danger},
    };
    for (const Case& c : cases) {
        const RecordingRow::State state = RecordingRow::state(recordingAt(c.stage, c.origin));
        EXPECT_EQ(state.label, QString::fromLatin1(c.label)) << LocalCapture::rawValue(c.stage).toStdString();
        EXPECT_EQ(state.colour, c.colour) << c.label;
    }
}

TEST(RecordingRowText, DurationAndDetails)
{
    struct Case {
        std::optional<qint64> durationMs;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, "\u2014"}, {0, "\u2014"},           {-5, "\u2014"},         {1, "0 s"},
        {400, "0 s"},             {59'999, "59 s"},        {60'000, "1 min 0 s"},  {125'300, "2 min 5 s"},
        {3'725'000, "62 min 5 s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingRow::durationText(c.durationMs), QString::fromUtf8(c.text)) << c.text;

    LocalCapture item = recordingAt(LocalCapture::Stage::saved);
    EXPECT_EQ(RecordingRow::detailsText(item), QStringLiteral("2 min 5 s \u00b7 1440\u00d7900"));
    item.durationMs.reset();
    EXPECT_EQ(RecordingRow::detailsText(item), QStringLiteral("\u2014 \u00b7 1440\u00d7900"));
}

TEST(RecordingRowText, DateUsesAnAbbreviatedMonthAndTheShortTime)
{
    const QDateTime created(QDate(2026, 5, 4), QTime(13, 7), Qt::LocalTime);
    const QString text = RecordingRow::dateText(created, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(text.contains(QStringLiteral("May"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2026"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1:07"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Monday"))) << text.toStdString();
}

class RecordingRowButtons : public WorkspaceModelTest {
protected:
    QAbstractButton* button(RecordingRow& row, const char* name)
    {
        return row.findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
};

TEST_F(RecordingRowButtons, PlayAndDeleteOnlyWhileTheModelIsQuiet)
{
    using Stage = LocalCapture::Stage;
    struct Case {
        const char* what;
        Stage stage;
        bool busy;
        bool uploading;
        bool manageable;
    };
    const Case cases[] = {
        {"saved, quiet", Stage::saved, false, false, true},
        {"uploaded, quiet", Stage::uploaded, false, false, true},
        {"interrupted, quiet", Stage::interrupted, false, false, true},
        {"being recorded", Stage::recording, false, false, false},
        {"being finalised", Stage::finalizing, false, false, false},
        {"being uploaded", Stage::uploading, false, false, false},
        {"saved while the model is busy", Stage::saved, true, false, false},
        {"saved while another upload runs", Stage::saved, false, true, false},
    };
    for (const Case& c : cases) {
        studio().setBusy(c.busy);
        studio().setUploading(c.uploading);
        int deletes = 0;
        RecordingRow row(studio(), recordingAt(c.stage), [&deletes] { ++deletes; });
        EXPECT_EQ(button(row, "play")->isEnabled(), c.manageable) << c.what;
        EXPECT_EQ(button(row, "delete")->isEnabled(), c.manageable) << c.what;
        EXPECT_TRUE(button(row, "reveal")->isEnabled()) << c.what;
        EXPECT_TRUE(button(row, "retry")->isHidden()) << c.what;
        if (c.manageable) {
            QTest::mouseClick(button(row, "delete"), Qt::LeftButton);
            EXPECT_EQ(deletes, 1) << c.what;
        }
    }
}

TEST_F(RecordingRowButtons, RevealHandsTheVideoOnInEveryState)
{
    studio().setBusy(true);
    const LocalCapture item = recordingAt(LocalCapture::Stage::recording);
    RecordingRow row(studio(), item, {});
    QTest::mouseClick(button(row, "reveal"), Qt::LeftButton);
    settle();
    EXPECT_EQ(workspace.revealed, QStringList{studio().journal().file(item)});
}

TEST_F(RecordingRowButtons, PlayOnAMissingVideoSaysSo)
{
    workspace.refuseOpen = true;
    const LocalCapture item = recordingAt(LocalCapture::Stage::saved);
    RecordingRow row(studio(), item, {});
    QTest::mouseClick(button(row, "play"), Qt::LeftButton);
    EXPECT_EQ(studio().status(), QStringLiteral("Could not open the local video. Use Show in the file manager to inspect it."));
}

TEST_F(RecordingRowButtons, RowsFollowTheModelWhenItTurnsBusy)
{
    RecordingRow row(studio(), recordingAt(LocalCapture::Stage::saved), {});
    ASSERT_TRUE(button(row, "play")->isEnabled());
    studio().setBusy(true);
    EXPECT_FALSE(button(row, "play")->isEnabled());
    EXPECT_FALSE(button(row, "delete")->isEnabled());
    studio().setBusy(false);
    EXPECT_TRUE(button(row, "play")->isEnabled());
}

} // namespace kavo::test
