// What an agent or a screen reader finds in Kavo's own windows, in the tree Qt hands the
// accessibility bus: every control of Settings, the demo window and the main window's library
// and banner is a named row; the preview stage gives none.
#include "MainWindowDesktopFixture.h"

#include "Kavo/platform/task/Clock.h"
#include "Kavo/ui/main/DemoView.h"
#include "Kavo/ui/main/LibraryView.h"
#include "Kavo/ui/main/PreviewStage.h"
#include "Kavo/ui/main/SettingsView.h"
#include "Kavo/ui/main/UpdateBanner.h"

#include <QAccessible>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

// The tree Qt hands the accessibility bus for a window: the name of every visible element
// that can be acted on or read, as a screen reader or Kavo's outline meets it.
QStringList namedRows(QAccessibleInterface* element)
{
    QStringList rows;
    if (!element || element->state().invisible)
        return rows;
    const QString name = element->text(QAccessible::Name);
    if (!name.isEmpty())
        rows << name;
    for (int index = 0; index < element->childCount(); ++index)
        rows << namedRows(element->child(index));
    return rows;
}

class AccessibleTreeOfKavosWindows : public MainWindowDesktopTest {
protected:
    static QStringList rowsOf(QWidget& window) { return namedRows(QAccessible::queryAccessibleInterface(&window)); }

    static void expectRows(const QStringList& rows, const QStringList& names)
    {
        for (const QString& name : names)
            EXPECT_TRUE(rows.contains(name)) << name.toStdString() << " is no row of\n"
                                             << rows.join(QLatin1Char('\n')).toStdString();
    }
};

} // namespace

TEST_F(AccessibleTreeOfKavosWindows, SettingsSwitchesAndButtonsAreNamedRows)
{
    SettingsView settings(*studio, {});
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    expectRows(rowsOf(settings),
               {"Send failure reports", "Trash uploaded copies after 30 days", "Floating bar",
                "Let your agent operate the shared window", "Check for updates", "Copy", "Open"});
}

TEST_F(AccessibleTreeOfKavosWindows, DemoButtonIsANamedRow)
{
    DemoView demo(Clock::system());
    demo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&demo));
    expectRows(rowsOf(demo), {"Create demo item"});
}

TEST_F(AccessibleTreeOfKavosWindows, LibraryAndBannerAreRowsAndTheStageIsNone)
{
    // Six recordings, so the pager shows; a banner with news.
    for (int index = 0; index < 6; ++index) {
        LocalCapture capture;
        capture.id = QUuid::createUuid();
        capture.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * index);
        capture.stage = LocalCapture::Stage::saved;
        capture.durationMs = 1000;
        capture.width = 320;
        capture.height = 240;
        studio->journal().save(capture);
    }
    studio->setRecent(studio->journal().load());
    studio->setUpdate(UpdateDecision::available(QStringLiteral("9.1.0")));
    router.registerWindow(WindowRouter::mainId,
                          MainWindow::factory(*studio, router,
                                              StudioPlaces{&UpdateBanner::place, &PreviewStage::place, &LibraryView::place}));
    MainWindow& main = openWindow();
    const QStringList rows = rowsOf(main);
    expectRows(rows, {"Previous page", "Next page", "Play", "Show in the file manager", "Delete", "Download"});
    // The stage is there, but gives no row of its own nor of its running time.
    auto* stage = main.findChild<PreviewStage*>();
    ASSERT_TRUE(stage && stage->isVisible());
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(stage);
    ASSERT_TRUE(element);
    EXPECT_TRUE(element->state().invisible);
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_TRUE(namedRows(element).isEmpty());
}

} // namespace kavo::test
