// The bar's states as the user sees them, written as PNGs for scripts/screenshots. Kavo's own
// captures leave the bar out, so the shots are taken from the X server's screen itself.
#include "BarDesktopFixture.h"

#include "Kavo/ui/bar/AccountPopover.h"
#include "Kavo/ui/bar/BarChip.h"
#include "Kavo/ui/bar/BarIconButton.h"
#include "Kavo/ui/bar/BarPopup.h"
#include "Kavo/ui/bar/BarWindow.h"
#include "Kavo/ui/bar/FloatingBarView.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <functional>

namespace kavo::test {

namespace {

CaptureSource listed(const QString& id, const QString& title)
{
    CaptureSource source;
    source.id = id;
    source.title = title;
    return source;
}

} // namespace

// Runs only from scripts/screenshots, which names the folder in KAVO_BAR_SCREENSHOTS.
TEST_F(BarDesktopTest, WritesAShotOfEachState)
{
    const QString folder = qEnvironmentVariable("KAVO_BAR_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "only run by scripts/screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    // The script starts a compositor for one run; it takes the screen a moment later.
    if (qEnvironmentVariableIsSet("KAVO_BAR_COMPOSITOR")) {
        ASSERT_TRUE(spinUntil([&] { return hints.compositing(); }));
    }
    const QString scheme = hints.compositing() ? QStringLiteral("composited") : QStringLiteral("plain");
    const QList<CaptureSource> full{listed(QStringLiteral("window-11"), QStringLiteral("Editor \u2014 notes.txt")),
                                    listed(QStringLiteral("window-12"), QStringLiteral("Browser \u2014 Kavo console")),
                                    listed(QStringLiteral("window-13"), QStringLiteral("Files")),
                                    listed(QStringLiteral("display-1"), QStringLiteral("Entire display 1 (includes other visible apps)"))};
    const CaptureSource longName = listed(QStringLiteral("window-14"),
                                          QStringLiteral("A window with a very long application name indeed \u2014 doc"));
    studio().setServer(QStringLiteral("https://kavo.example"));
    studio().setStatus(QStringLiteral("Uploading. Local video saved."));
    studio().showBar();
    FloatingBarView& view = bar().view();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));

    const auto set = [&](bool paired, bool connected, bool recording, bool uploading, bool busy) {
        studio().setPaired(paired);
        studio().setConnected(connected);
        studio().setRecording(recording);
        studio().setUploading(uploading);
        studio().setBusy(busy);
    };
    const auto shoot = [&](const QString& name, QWidget* popup) {
        QRect area = bar().window().frameGeometry();
        if (popup)
            area |= popup->frameGeometry();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->windowType() == Qt::ToolTip && window->isVisible())
                area |= window->frameGeometry();
        area.adjust(-16, -16, 16, 16);
        // Wait for what is to be shot to be on screen and drawn at its size.
        spinUntil([&] {
            return bar().window().size() == view.sizeHint() && (!popup || onScreen(idOf(*popup)));
        });
        QCoreApplication::processEvents();
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        const QString path = QStringLiteral("%1/bar-%2-x%3-%4.png").arg(folder, name, scale, scheme);
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
    };
    struct Shot {
        const char* name;
        std::function<void()> reach;
    };
    const Shot shots[] = {
        {"not-paired", [&] { set(false, false, false, false, false); }},
        {"paired", [&] {
             studio().setSources(full);
             studio().setSelection(full.first().id);
             set(true, false, false, false, false);
         }},
        {"busy", [&] { set(true, false, false, false, true); }},
        {"connected", [&] { set(true, true, false, false, false); }},
        {"recording", [&] { set(true, true, true, false, false); }},
        {"uploading", [&] { set(true, false, false, true, false); }},
        {"long-source-name", [&] {
             studio().setSources(full + QList<CaptureSource>{longName});
             studio().setSelection(longName.id);
             set(true, false, false, false, false);
         }},
    };
    for (const Shot& shot : shots) {
        shot.reach();
        shoot(QString::fromLatin1(shot.name), nullptr);
    }

    BarPopup& account = view.accountPopup();
    set(false, false, false, false, false);
    account.openUnder(view.accountChip());
    shoot(QStringLiteral("account-pairing"), &account);
    set(true, true, false, false, false);
    shoot(QStringLiteral("account-paired"), &account);
    account.close();

    BarPopup& sources = view.sourcesPopup();
    studio().setSources({});
    sources.openUnder(view.sourceChip());
    shoot(QStringLiteral("sources-empty"), &sources);
    studio().setSources(full);
    studio().setSelection(full.at(1).id);
    shoot(QStringLiteral("sources-full"), &sources);
    sources.close();

    moveTo(view.hideButton().mapToGlobal(view.hideButton().rect().center()));
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->windowType() == Qt::ToolTip && window->isVisible() && onScreen(idOf(*window)))
                return true;
        return false;
    }));
    shoot(QStringLiteral("tooltip"), nullptr);
}

} // namespace kavo::test
