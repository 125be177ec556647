// Kavo's own picker dialog on the test desktop, driven as a user would: choose an entry, press
// Share or Cancel. The listing comes from a scripted capture service here, so every label and
// rule can be checked exactly.
#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/linux/picker/ContentPickerDialog.h"
#include "fakes/FakeScreenCapture.h"
#include "support/RunTask.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace kavo::test {

namespace {

const QRectF inboxFrame(10, 20, 801, 601);

ShareableContent mailAndOneDisplay()
{
    const ShareableApplication mail{QStringLiteral("org.example.Mail"), QStringLiteral("Mail"), 4242};
    ShareableContent content;
    content.windows = {
        {11, QStringLiteral("Inbox"), mail, inboxFrame, true},
        {12, QString(), std::nullopt, QRectF(0, 0, 300, 200), true},
        {13, QStringLiteral("Drafts"), mail, QRectF(0, 0, 300, 200), false},
        {14, QStringLiteral("Kavo"), ShareableApplication{QStringLiteral("kavo"), QStringLiteral("Kavo"), 1}, QRectF(0, 0, 640, 56), true},
    };
    content.displays = {{501, QRectF(0, 0, 1920, 1080)}};
    return content;
}

QStringList labels(const QDialog& dialog)
{
    QStringList texts;
    const auto* list = dialog.findChild<QListWidget*>(QStringLiteral("sources"));
    for (int i = 0; list && i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

void choose(QDialog& dialog, const QString& label)
{
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("sources"));
    ASSERT_NE(list, nullptr);
    const auto items = list->findItems(label, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << label.toStdString();
    list->setCurrentItem(items.first());
}

QPushButton* button(QDialog& dialog, const QString& text)
{
    for (auto* candidate : dialog.findChildren<QPushButton*>()) {
        if (candidate->text().remove(QLatin1Char('&')) == text)
            return candidate;
    }
    return nullptr;
}

class ContentPickerDialogTest : public ::testing::Test {
protected:
    ContentPickerDialogTest() { capture.content = mailAndOneDisplay(); }

    // Presents and waits until the dialog is on screen.
    QDialog* present(ContentPicker::Configuration configuration = {})
    {
        if (configuration.excludedWindows.isEmpty())
            configuration.excludedWindows = {14};
        picker.present(configuration);
        if (!spinUntil([this] { return picker.dialog() && picker.dialog()->isVisible(); }))
            return nullptr;
        return picker.dialog();
    }

    FakeScreenCapture capture;
    ContentPickerDialog picker{capture};
    QSignalSpy picked{&picker, &ContentPicker::picked};
    QSignalSpy cancelled{&picker, &ContentPicker::cancelled};
    QSignalSpy failed{&picker, &ContentPicker::failedToStart};
};

} // namespace

TEST_F(ContentPickerDialogTest, ListsOnScreenWindowsAsApplicationAndTitleThenDisplays)
{
    QDialog* dialog = present();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labels(*dialog), (QStringList{"Windows", "Mail - Inbox", "App - Window", "Displays",
                                            QStringLiteral("Entire display 501 (1920 \u00d7 1080)")}));
    ASSERT_EQ(capture.contentRequests.size(), 1);
    EXPECT_TRUE(capture.contentRequests[0].excludingDesktopWindows);
    EXPECT_TRUE(capture.contentRequests[0].onScreenWindowsOnly);

    QPushButton* share = button(*dialog, QStringLiteral("Share"));
    ASSERT_NE(share, nullptr);
    EXPECT_FALSE(share->isEnabled()) << "nothing chosen yet";
    choose(*dialog, QStringLiteral("Mail - Inbox"));
    EXPECT_TRUE(share->isEnabled());
    QTest::mouseClick(share, Qt::LeftButton);

    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].value<ContentPicker::Picked>(),
              (ContentPicker::Picked{ContentFilter::forWindow(11, inboxFrame), 1, {11}, {}}));
    EXPECT_FALSE(picked[0][1].toBool());
    EXPECT_EQ(picker.dialog(), nullptr);
    EXPECT_TRUE(cancelled.isEmpty());
}

TEST_F(ContentPickerDialogTest, ADisplayIsPickedWithItsId)
{
    QDialog* dialog = present();
    ASSERT_NE(dialog, nullptr);
    choose(*dialog, QStringLiteral("Entire display 501 (1920 \u00d7 1080)"));
    QTest::keyClick(dialog, Qt::Key_Return);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].value<ContentPicker::Picked>(),
              (ContentPicker::Picked{ContentFilter::forDisplay(501, QRectF(0, 0, 1920, 1080)), 1, {}, {501}}));
}

TEST_F(ContentPickerDialogTest, CancelEscapeAndClosingAllCancel)
{
    for (int way = 0; way < 3; ++way) {
        QDialog* dialog = present();
        ASSERT_NE(dialog, nullptr);
        choose(*dialog, QStringLiteral("Mail - Inbox"));
        if (way == 0)
            QTest::mouseClick(button(*dialog, QStringLiteral("Cancel")), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
        EXPECT_EQ(cancelled.size(), way + 1);
        EXPECT_FALSE(cancelled.last()[0].toBool());
        EXPECT_EQ(picker.dialog(), nullptr);
    }
    EXPECT_TRUE(picked.isEmpty());
}

TEST_F(ContentPickerDialogTest, PresentingWhileShownRaisesTheSameDialog)
{
    QDialog* dialog = present();
    ASSERT_NE(dialog, nullptr);
    picker.present({});
    EXPECT_EQ(picker.dialog(), dialog);
    EXPECT_EQ(capture.contentRequests.size(), 1);
    dialog->reject();
    EXPECT_EQ(cancelled.size(), 1);
}

TEST_F(ContentPickerDialogTest, OnlyTheAllowedKindsAreOffered)
{
    ContentPicker::Configuration displaysOnly;
    displaysOnly.allowedModes = ContentPicker::Mode::singleDisplay;
    displaysOnly.excludedWindows = {11, 12};
    QDialog* dialog = present(displaysOnly);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labels(*dialog), (QStringList{"Displays", QStringLiteral("Entire display 501 (1920 \u00d7 1080)")}));
    dialog->reject();

    ContentPicker::Configuration windowsOnly;
    windowsOnly.allowedModes = ContentPicker::Mode::singleWindow;
    windowsOnly.excludedWindows = {11, 14};
    dialog = present(windowsOnly);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labels(*dialog), (QStringList{"Windows", "App - Window"}));
    dialog->reject();
}

TEST_F(ContentPickerDialogTest, AListingThatFailsReportsAFailedStart)
{
    capture.contentError = std::make_exception_ptr(StreamError(StreamError::userDeclined, QStringLiteral("The user declined.")));
    picker.present({});
    ASSERT_TRUE(spinUntil([this] { return failed.size() == 1; }));
    EXPECT_EQ(picker.dialog(), nullptr);

    // The next presentation lists again.
    capture.contentError = nullptr;
    EXPECT_NE(present(), nullptr);
}

} // namespace kavo::test
