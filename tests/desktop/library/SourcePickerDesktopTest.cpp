// The source picker end to end on the test desktop: the real capture service lists the
// windows of a test program and the display, the user chooses in Kavo's dialog, and the model
// gets a source of fitted even pixels.
#include "Kavo/capture/SourcePicker.h"
#include "Kavo/platform/linux/picker/ContentPickerDialog.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "desktop/capture/TestWindows.h"
#include "support/RunTask.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace kavo::test {

namespace {

QListWidget* entries(QDialog& dialog)
{
    return dialog.findChild<QListWidget*>(QStringLiteral("sources"));
}

QStringList labels(QDialog& dialog)
{
    QStringList texts;
    for (int i = 0; i < entries(dialog)->count(); ++i)
        texts.append(entries(dialog)->item(i)->text());
    return texts;
}

// Chooses the one entry that the predicate accepts and presses Share.
template <typename Predicate>
void share(QDialog& dialog, Predicate accepts)
{
    QListWidget* list = entries(dialog);
    QListWidgetItem* chosen = nullptr;
    for (int i = 0; i < list->count(); ++i) {
        if (accepts(list->item(i)->text())) {
            ASSERT_EQ(chosen, nullptr) << "two entries match: " << list->item(i)->text().toStdString();
            chosen = list->item(i);
        }
    }
    ASSERT_NE(chosen, nullptr) << labels(dialog).join(QLatin1String(" | ")).toStdString();
    list->scrollToItem(chosen);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(chosen).center());
    ASSERT_EQ(list->selectedItems(), QList<QListWidgetItem*>{chosen});
    QPushButton* button = dialog.findChild<QPushButton*>(QStringLiteral("share"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

QWidget* ownWindow(const char* identifier, const char* title, QPoint at)
{
    auto* window = new QWidget;
    window->setObjectName(QLatin1String(identifier));
    window->setWindowTitle(QLatin1String(title));
    window->setGeometry(QRect(at, QSize(420, 300)));
    window->show();
    return window;
}

} // namespace

TEST(SourcePickerOnTheDesktop, ChoosesAWindowOfATestProgramAndADisplay)
{
    TestWindows program;
    const std::uint32_t pickMe = program.open(QStringLiteral("pickme"), QRect(300, 200, 801, 601), QColor(0x33, 0x66, 0x99));

    const std::unique_ptr<QWidget> main(ownWindow("main", "Kavo main window", QPoint(40, 60)));
    const std::unique_ptr<QWidget> demo(ownWindow("demo", "Kavo demo window", QPoint(900, 60)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(demo.get()));

    X11ScreenCapture capture;
    const ShareableContent listed = runTask(capture.shareableContent(true, true));
    const ShareableWindow* listedWindow = listed.window(pickMe);
    ASSERT_NE(listedWindow, nullptr);
    ASSERT_EQ(listedWindow->frame.size(), QSizeF(801, 601)) << "the window manager kept the program's size";
    ASSERT_FALSE(listed.displays.isEmpty());
    const ShareableDisplay display = listed.displays.first();

    ContentPickerDialog system(capture);
    SourcePicker picker(system);
    QList<CaptureSource> sources;
    int otherAnswers = 0;
    picker.selected = [&](const CaptureSource& source) { sources.append(source); };
    picker.canceled = [&] { ++otherAnswers; };
    picker.failed = [&] { ++otherAnswers; };

    // A window of the other program.
    picker.present();
    ASSERT_TRUE(spinUntil([&] { return system.dialog() && system.dialog()->isVisible(); }));
    const QStringList offered = labels(*system.dialog());
    EXPECT_TRUE(offered.contains(QStringLiteral("Windows")));
    EXPECT_TRUE(std::any_of(offered.begin(), offered.end(),
                            [](const QString& l) { return l.endsWith(QLatin1String(" - Kavo demo window")); }))
        << "the demo window may be shared";
    EXPECT_FALSE(std::any_of(offered.begin(), offered.end(),
                             [](const QString& l) { return l.contains(QLatin1String("Kavo main window")); }))
        << "the application's other windows are left out";
    share(*system.dialog(), [](const QString& label) {
        return label.endsWith(QLatin1String(" - pickme")) && !label.startsWith(QLatin1String(" - "));
    });
    ASSERT_TRUE(spinUntil([&] { return !sources.isEmpty(); }));
    {
        const CaptureSource& source = sources.first();
        EXPECT_EQ(source.title, QStringLiteral("Selected window"));
        EXPECT_EQ(source.width, 800);
        EXPECT_EQ(source.height, 600);
        EXPECT_EQ(source.windowIDs, QList<std::uint32_t>{pickMe});
        EXPECT_TRUE(source.displayIDs.isEmpty());
        EXPECT_EQ(source.filter.kind, ContentFilter::Kind::window);
        EXPECT_EQ(source.filter.windowID, pickMe);
        EXPECT_EQ(source.id.size(), 36);
    }

    // The display.
    picker.present();
    ASSERT_TRUE(spinUntil([&] { return system.dialog() && system.dialog()->isVisible(); }));
    share(*system.dialog(), [&](const QString& label) {
        return label.startsWith(QStringLiteral("Entire display %1 ").arg(display.displayID));
    });
    ASSERT_TRUE(spinUntil([&] { return sources.size() == 2; }));
    {
        const CaptureSource& source = sources.last();
        EXPECT_EQ(source.title, QStringLiteral("Selected display (includes other visible apps)"));
        EXPECT_EQ(source.width, 1920);
        EXPECT_EQ(source.height, 1080);
        EXPECT_TRUE(source.windowIDs.isEmpty());
        EXPECT_EQ(source.displayIDs, QList<std::uint32_t>{display.displayID});
        EXPECT_EQ(source.filter.kind, ContentFilter::Kind::display);
        EXPECT_NE(source.id, sources.first().id);
    }
    EXPECT_EQ(otherAnswers, 0);
}

} // namespace kavo::test
