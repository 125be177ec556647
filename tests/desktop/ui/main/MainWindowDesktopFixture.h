#pragma once

#include "desktop/capture/TestWindows.h"
#include "desktop/model/StudioDesktopFixture.h"

#include "Kavo/ui/main/MainWindow.h"
#include "Kavo/ui/main/SourceRow.h"
#include "Kavo/ui/main/StudioSidebar.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/WindowRouter.h"
#include "Kavo/platform/linux/picker/ContentPickerDialog.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace kavo::test {

// The main window over a real model on the test desktop, paired against the service
// stand-in over real HTTP, with the test programs' windows as its sources.
class MainWindowDesktopTest : public StudioDesktopTest {
protected:
    void SetUp() override
    {
        // The model again, now with the desktop's picker dialog.
        StudioServices services{screen, windows, clock, credentials, controls,
                                [](Studio&) { return std::unique_ptr<FloatingBar>(new FakeFloatingBar); }};
        services.workspace = &workspace;
        services.contentPicker = &picker;
        studio = std::make_unique<Studio>(CaptureJournal(library.path()), services);
        Theme::apply(*qApp);
        ASSERT_TRUE(service.listen());
        studio->setServer(service.origin());
        router.registerWindow(WindowRouter::mainId, MainWindow::factory(*studio, router));
    }

    void TearDown() override
    {
        router.close(WindowRouter::mainId);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (studio->connected() || studio->recording() || studio->uploading() || studio->manual() || studio->disconnecting)
            runTask(studio->disconnectAndWait());
        spinUntil([this] { return studio->loop.isFinished() && !studio->busy(); });
    }

    MainWindow& openWindow()
    {
        auto* window = static_cast<MainWindow*>(router.open(WindowRouter::mainId));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return *window;
    }
    MainWindow* window() const { return static_cast<MainWindow*>(router.window(WindowRouter::mainId)); }
    StudioView& view() const { return window()->view(); }
    StudioSidebar& sidebar() const { return view().sidebar(); }

    // Opens a test window and waits until a refresh lists it; gives its source id.
    QString openSource(const QString& name, const QRect& rect = QRect(1100, 120, 640, 400))
    {
        const std::uint32_t xid = programs.open(name, rect, QColor(60, 140, 90));
        const QString id = QStringLiteral("window-%1").arg(xid);
        EXPECT_TRUE(spinUntil([&] {
            runTask(studio->refresh());
            return std::any_of(studio->sources().begin(), studio->sources().end(),
                               [&](const CaptureSource& source) { return source.id == id; });
        }, std::chrono::seconds(30)));
        return id;
    }

    SourceRow* row(const QString& id) const
    {
        for (SourceRow* row : sidebar().rows())
            if (row->source().id == id)
                return row;
        return nullptr;
    }

    // Waits for the condition in the event loop, reading what the window shows.
    template <typename Condition>
    static bool shows(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        return spinUntil(condition, limit);
    }

    ContentPickerDialog picker{screen};
    service::ServiceStandIn service;
    WindowRouter router;
    TestWindows programs;
};

} // namespace kavo::test
