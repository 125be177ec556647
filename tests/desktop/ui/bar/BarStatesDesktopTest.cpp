#include "BarDesktopFixture.h"

#include "Kavo/platform/UserDefaults.h"
#include "Kavo/ui/bar/AccountPopover.h"
#include "Kavo/ui/bar/BarChip.h"
#include "Kavo/ui/bar/BarIconButton.h"
#include "Kavo/ui/bar/BarPopup.h"
#include "Kavo/ui/bar/BarTimerCell.h"
#include "Kavo/ui/main/ElidedLabel.h"
#include "Kavo/ui/bar/BarWindow.h"
#include "Kavo/ui/bar/FloatingBarView.h"
#include "Kavo/ui/bar/SourcesPopover.h"
#include "Kavo/ui/main/SourceRow.h"

#include "desktop/capture/TestWindows.h"
#include "service/ServiceStandIn.h"
#include "support/FixtureApp.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstring>

namespace kavo::test {

namespace {

// Pairs the model with the stand-in, a window of the test program the chosen source.
void pairSharing(Studio& studio, service::ServiceStandIn& service, TestWindows& program)
{
    const auto subject = program.openWindow(QStringLiteral("subject"), QRect(200, 300, 640, 400), QColor(30, 160, 60));
    CaptureSource source;
    source.id = QStringLiteral("window-%1").arg(subject.xid);
    source.title = QStringLiteral("Subject \u2014 a window");
    source.windowIDs = {subject.xid};
    source.width = 640;
    source.height = 400;
    studio.setServer(service.origin());
    studio.setSources({source});
    studio.setSelection(source.id);
    studio.setCode(service.issuePairingCode().code);
    runTask(studio.pair());
    ASSERT_TRUE(studio.connected()) << studio.status().toStdString();
}

// Asks the window manager to show another virtual desktop, as a pager does.
void switchToDesktop(std::uint32_t desktop)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char name[] = "_NET_CURRENT_DESKTOP";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = root;
    event.type = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    event.data.data32[0] = desktop;
    std::free(atom);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

bool viewable(std::uint32_t window)
{
    QProcess process;
    process.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    process.waitForFinished(10000);
    return process.readAllStandardOutput().contains("IsViewable");
}

} // namespace

TEST_F(BarDesktopTest, PairingFromThePopOverConnectsInPlace)
{
    service::ServiceStandIn service;
    ASSERT_TRUE(service.listen());
    FixtureApp fixture;
    ASSERT_TRUE(fixture.start());
    studio().setServer(service.origin());
    studio().showBar();
    FloatingBarView& view = bar().view();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));
    EXPECT_EQ(view.accountChip().text(), QStringLiteral("Not paired"));

    click(view.pairButton());
    ASSERT_TRUE(spinUntil([&] { return view.accountOpen() && onScreen(idOf(view.accountPopup())); }));
    auto& account = static_cast<AccountPopover&>(view.accountPopup().content());
    click(account.codeField());
    type(service.issuePairingCode().code);
    ASSERT_TRUE(spinUntil([&] { return account.pairButton().isEnabled(); }));
    click(account.pairButton());

    // Nothing was listed: Pair lists the desktop first, picks the display and connects.
    ASSERT_TRUE(spinUntil([&] { return studio().connected(); }, std::chrono::seconds(30))) << studio().status().toStdString();
    EXPECT_TRUE(studio().selection().startsWith(QStringLiteral("display-"))) << studio().selection().toStdString();
    EXPECT_EQ(view.accountChip().text(), QStringLiteral("Connected"));
    EXPECT_EQ(view.shownState(), FloatingBarView::State::connected);
    EXPECT_TRUE(view.isAncestorOf(&view.readyLabel()));
    EXPECT_TRUE(view.accountOpen()) << "the pop-over stays open and turns to the paired form";
    EXPECT_TRUE(account.isAncestorOf(&account.pairedForm()));
    EXPECT_EQ(account.title().text(), QStringLiteral("Connected"));
    EXPECT_EQ(account.host().text(), QStringLiteral("127.0.0.1"));
    // The bar took the content's new size: the hide icon lies inside it.
    EXPECT_TRUE(spinUntil([&] {
        return bar().window().size() == view.sizeHint()
            && view.hideButton().geometry().right() < bar().window().width();
    }));

    runTask(studio().disconnectAndWait());
    EXPECT_TRUE(spinUntil([&] { return view.shownState() == FloatingBarView::State::paired; }));
    EXPECT_EQ(view.accountChip().text(), QStringLiteral("Reconnecting…"));
}

TEST_F(BarDesktopTest, ARecordingByHandTicksAndItsUploadCanBeCancelled)
{
    service::ServiceStandIn service;
    ASSERT_TRUE(service.listen());
    TestWindows program;
    ASSERT_NO_FATAL_FAILURE(pairSharing(studio(), service, program));
    runTask(studio().disconnectAndWait());
    ASSERT_TRUE(studio().paired());

    studio().showBar();
    FloatingBarView& view = bar().view();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));
    ASSERT_EQ(view.shownState(), FloatingBarView::State::paired);
    ASSERT_TRUE(view.recordButton().isEnabled());
    EXPECT_EQ(view.sourceChip().text(), QStringLiteral("Subject"));
    click(view.recordButton());
    ASSERT_TRUE(spinUntil([&] { return view.shownState() == FloatingBarView::State::recording; }, std::chrono::seconds(30)))
        << studio().status().toStdString();
    EXPECT_FALSE(view.sourceChip().isEnabled());
    EXPECT_TRUE(spinUntil([&] { return view.timer().shownText() == QStringLiteral("0:02"); }))
        << view.timer().shownText().toStdString();

    // A chunk held by the service keeps the upload running until Cancel.
    service::ScriptedAnswer held;
    held.delay = std::chrono::seconds(20);
    service.script(QStringLiteral("desktop-upload/*/chunk"), held);
    click(view.stopButton());
    ASSERT_TRUE(spinUntil([&] { return view.shownState() == FloatingBarView::State::uploading; }, std::chrono::seconds(30)))
        << studio().status().toStdString();
    EXPECT_FALSE(view.uploadStatus().text().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())) && view.cancelButton().isVisible(); }));
    click(view.cancelButton());
    EXPECT_TRUE(spinUntil([&] { return !studio().uploading(); }, std::chrono::seconds(30)));
    EXPECT_EQ(view.shownState(), FloatingBarView::State::paired);
    EXPECT_EQ(studio().status(), Studio::uploadCanceledMessage);
}

TEST_F(BarDesktopTest, TheSourcesPopOverRefreshesInPlaceAndAChoiceRefitsTheBar)
{
    TestWindows program;
    program.openWindow(QStringLiteral("first"), QRect(100, 300, 500, 300), QColor(30, 160, 60));
    runTask(studio().refresh());
    studio().showBar();
    FloatingBarView& view = bar().view();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));
    click(view.sourceChip());
    ASSERT_TRUE(spinUntil([&] { return view.sourcesOpen(); }));
    auto& sources = static_cast<SourcesPopover&>(view.sourcesPopup().content());
    const qsizetype before = sources.rows().size();
    ASSERT_GT(before, 0);

    program.openWindow(QStringLiteral("secondwindowwithalongname"), QRect(700, 300, 500, 300), QColor(160, 30, 160));
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(view.sourcesPopup())) && sources.refreshButton().isVisible(); }));
    click(sources.refreshButton());
    ASSERT_TRUE(spinUntil([&] { return sources.rows().size() == before + 1; })) << sources.rows().size();
    EXPECT_TRUE(view.sourcesOpen()) << "refresh keeps the pop-over open";

    QAbstractButton* second = nullptr;
    for (QAbstractButton* row : sources.rows())
        if (row->accessibleName().contains(QStringLiteral("secondwindow")))
            second = row;
    ASSERT_TRUE(second);
    const QString id = static_cast<SourceRow*>(second)->source().id;
    ASSERT_TRUE(spinUntil([&] { return second->isVisible() && !second->visibleRegion().isEmpty(); }));
    click(*second);
    ASSERT_TRUE(spinUntil([&] { return !view.sourcesOpen(); }));
    EXPECT_EQ(studio().selection(), id);
    EXPECT_EQ(view.sourceChip().text(), FloatingBarView::sourceName(studio()));
    EXPECT_TRUE(spinUntil([&] {
        return bar().window().size() == view.sizeHint()
            && view.hideButton().geometry().right() < bar().window().width();
    }));
}

TEST_F(BarDesktopTest, AnAgentRecordingTicksTheTimerAndItsStopReturnsToReady)
{
    service::ServiceStandIn service;
    ASSERT_TRUE(service.listen());
    TestWindows program;
    ASSERT_NO_FATAL_FAILURE(pairSharing(studio(), service, program));
    studio().showBar();
    FloatingBarView& view = bar().view();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));
    ASSERT_EQ(view.shownState(), FloatingBarView::State::connected);

    service.enqueue(QStringLiteral("startRecording"), {}, studio().identity->deviceId);
    ASSERT_TRUE(spinUntil([&] { return view.shownState() == FloatingBarView::State::recording; }, std::chrono::seconds(30)));
    EXPECT_EQ(view.accountChip().text(), QStringLiteral("Recording"));
    EXPECT_TRUE(spinUntil([&] { return view.timer().shownText() == QStringLiteral("0:01"); }))
        << view.timer().shownText().toStdString();
    const QString stop = service.enqueue(QStringLiteral("stopRecording"), {}, studio().identity->deviceId);
    runTask(service.awaitReply(stop), std::chrono::seconds(60));
    EXPECT_TRUE(spinUntil([&] { return view.shownState() == FloatingBarView::State::connected; }, std::chrono::seconds(30)));
    EXPECT_FALSE(view.timer().running()) << "the timer ticks only while recording";
    runTask(studio().disconnectAndWait());
}

TEST_F(BarDesktopTest, TheHideIconHidesTheBarForTheNextRunToo)
{
    studio().showBar();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));
    const std::uint32_t id = idOf(bar().window());
    click(bar().view().hideButton());
    EXPECT_TRUE(spinUntil([&] { return !viewable(id); }));
    EXPECT_FALSE(bar().isVisible());
    EXPECT_EQ(UserDefaults::boolValue(*UserDefaults::store(), QStringLiteral("showBar")), false);
}

TEST_F(BarDesktopTest, TheBarStaysOnEveryDesktopAndAboveARaisedWindow)
{
    TestWindows program;
    const auto under = program.openWindow(QStringLiteral("under"), QRect(500, 0, 900, 300), QColor(30, 30, 200));
    studio().showBar();
    const std::uint32_t id = idOf(bar().window());
    ASSERT_TRUE(spinUntil([&] { return onScreen(id); }));

    // The window raised under the bar stays under it.
    const auto stackedAbove = [&] {
        const QList<WindowInfo> list = windows.onScreenWindows(); // front to back
        qsizetype bar = -1;
        qsizetype other = -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i].number == id)
                bar = i;
            if (list[i].number == under.xid)
                other = i;
        }
        return bar >= 0 && other >= 0 && bar < other;
    };
    EXPECT_TRUE(spinUntil(stackedAbove));
    click(QPoint(510, 290));
    EXPECT_TRUE(spinUntil(stackedAbove));

    switchToDesktop(1);
    ASSERT_TRUE(spinUntil([&] { return rootProperty(QStringLiteral("_NET_CURRENT_DESKTOP")).endsWith(QStringLiteral("= 1")); }));
    EXPECT_TRUE(spinUntil([&] { return !viewable(under.xid); })) << "the other window stayed on desktop 0";
    EXPECT_TRUE(viewable(id)) << "the bar is on every desktop";
    switchToDesktop(0);
    ASSERT_TRUE(spinUntil([&] { return rootProperty(QStringLiteral("_NET_CURRENT_DESKTOP")).endsWith(QStringLiteral("= 0")); }));
}

TEST_F(BarDesktopTest, ASnapshotShowsTheBarAndLaterCapturesDoNot)
{
    TestWindows program;
    const QColor red(200, 30, 30);
    program.openWindow(QStringLiteral("under"), QRect(0, 0, 1920, 300), red);
    studio().showBar();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));
    const QRect frame = *bar().frameOnScreen();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bar.png"));
    runTask(studio().snapshotBar(path));
    const QImage snapshot(path);
    ASSERT_FALSE(snapshot.isNull());
    const QColor middle(snapshot.pixel(device(frame.center())));
    EXPECT_NE(middle, red) << "the snapshot shows the bar";
    const QImage later = screenshot();
    EXPECT_EQ(QColor(later.pixel(device(frame.center()))), red) << "a capture after it does not";
}

} // namespace kavo::test
