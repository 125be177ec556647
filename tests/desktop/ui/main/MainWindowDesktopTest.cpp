// The main window as a user meets it on the test desktop: a real model paired with the
// service stand-in over real HTTP, the test programs' windows as sources, driven by mouse and
// keys, checked by what the window shows.
#include "MainWindowDesktopFixture.h"

#include "Kavo/ui/main/AccountCard.h"
#include "Kavo/ui/main/ActionCard.h"
#include "Kavo/ui/main/IconButton.h"
#include "Kavo/ui/main/MainPane.h"
#include "Kavo/ui/main/PaleField.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/StatusLine.h"
#include "Kavo/ui/main/StatusMark.h"

#include "Kavo/ui/main/SettingsLink.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTimer>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

QString statusText(StudioView& view)
{
    return view.pane().statusLine().label().text();
}

TEST_F(MainWindowDesktopTest, UnpairedToSharedAndBack)
{
    const QString notes = openSource(QStringLiteral("Notes"));
    MainWindow& main = openWindow();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Kavo"));
    EXPECT_EQ(main.objectName(), QStringLiteral("main"));
    QTest::mouseClick(row(notes), Qt::LeftButton);
    ASSERT_EQ(studio->selection(), notes);

    ActionCard& card = view().pane().actionCard();
    AccountCard& account = sidebar().accountCard();
    ASSERT_TRUE(shows([&] { return card.shareButton().title().startsWith(QStringLiteral("Share ")); }));
    EXPECT_FALSE(card.shareButton().isEnabled());
    EXPECT_EQ(statusText(view()),
              QStringLiteral("Enter the one-time code from your agent or the console, or open the setup link."));

    QTest::mouseClick(&account.codeField(), Qt::LeftButton);
    QTest::keyClicks(&account.codeField(), service.issuePairingCode().code);
    ASSERT_TRUE(shows([&] { return card.shareButton().isEnabled(); }));
    EXPECT_FALSE(card.recordButton().isEnabled());

    // The stand-in holds the pairing answer: the window says it is connecting meanwhile.
    service.script(QStringLiteral("pair"), {.delay = 1500ms, .times = 1});
    QTest::mouseClick(&card.shareButton(), Qt::LeftButton);
    ASSERT_TRUE(shows([&] { return card.shareButton().title() == QStringLiteral("Connecting\u2026"); }));
    EXPECT_FALSE(card.shareButton().isEnabled());
    EXPECT_FALSE(card.recordButton().isEnabled());
    EXPECT_EQ(statusText(view()), QStringLiteral("Working\u2026"));
    EXPECT_FALSE(account.serverField().isEnabled());

    ASSERT_TRUE(shows([&] { return !card.stopButton().isHidden(); }, 30s)) << qPrintable(studio->status());
    EXPECT_EQ(view().pane().pageTitle().text(), QStringLiteral("Shared with your agent until you stop"));
    EXPECT_EQ(card.stopButton().title(), QStringLiteral("Stop sharing"));
    EXPECT_TRUE(card.shareButton().isHidden());
    EXPECT_FALSE(account.showsForm());
    EXPECT_EQ(account.stateTitle(), QStringLiteral("Connected"));
    EXPECT_EQ(account.hostLine(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(sidebar().refreshButton().isEnabled());
    EXPECT_FALSE(sidebar().sourceList().isEnabled());
    EXPECT_FALSE(sidebar().pickerButton().isEnabled());
    EXPECT_EQ(statusText(view()), QStringLiteral("Connected. Your agent can record ") + view().sourceName()
                                      + QStringLiteral(" whenever it needs to."));

    QTest::mouseClick(&card.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(shows([&] { return !card.shareButton().isHidden() && card.shareButton().isEnabled(); }, 30s));
    EXPECT_EQ(view().pane().pageTitle().text(), QStringLiteral("Record a window"));
    EXPECT_EQ(account.stateTitle(), QStringLiteral("Paired, not shared"));
    EXPECT_EQ(statusText(view()), QStringLiteral("Disconnected. Local videos remain on this computer."));
    EXPECT_TRUE(sidebar().sourceList().isEnabled());
}


// Pairs through the model and stops: this computer is paired and idle.
void pairedAndIdle(Studio& studio, service::ServiceStandIn& service)
{
    studio.setCode(service.issuePairingCode().code);
    runTask(studio.pair());
    ASSERT_TRUE(studio.connected()) << qPrintable(studio.status());
    runTask(studio.disconnectAndWait());
}

// A window of fresh noise every frame: a recording of the display it is on is large enough
// to be uploaded in several chunks.
class NoiseWindow : public QWidget {
public:
    NoiseWindow()
    {
        setWindowTitle(QStringLiteral("Noise"));
        setGeometry(0, 0, 1920, 1080);
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_frames.setInterval(33);
        QObject::connect(&m_frames, &QTimer::timeout, this, [this] { update(); });
        m_frames.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage noise(width() / 2, height() / 2, QImage::Format_RGB32);
        auto* pixels = reinterpret_cast<quint32*>(noise.bits());
        for (qsizetype i = 0; i < qsizetype(noise.width()) * noise.height(); ++i)
            pixels[i] = m_random.generate();
        QPainter(this).drawImage(rect(), noise);
    }

private:
    QTimer m_frames;
    QRandomGenerator m_random{7};
};

TEST_F(MainWindowDesktopTest, RecordingByHandUploadsWithCancelAtHand)
{
    NoiseWindow noise;
    noise.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&noise));
    runTask(studio->refresh());
    const auto display = std::find_if(studio->sources().begin(), studio->sources().end(),
                                      [](const CaptureSource& source) { return StudioView::isDisplay(source); });
    ASSERT_NE(display, studio->sources().end());
    studio->setSelection(display->id);
    pairedAndIdle(*studio, service);
    openWindow();
    ActionCard& card = view().pane().actionCard();
    ASSERT_TRUE(shows([&] { return card.recordButton().isEnabled(); }));

    QTest::mouseClick(&card.recordButton(), Qt::LeftButton);
    ASSERT_TRUE(shows([&] { return card.stopButton().title() == QStringLiteral("Stop and upload"); }, 30s))
        << qPrintable(studio->status());
    EXPECT_EQ(view().pane().pageTitle().text(), QStringLiteral("Recording"));
    EXPECT_EQ(sidebar().accountCard().stateTitle(), QStringLiteral("Recording"));
    EXPECT_TRUE(sidebar().refreshButton().isEnabled());
    EXPECT_FALSE(sidebar().sourceList().isEnabled());
    EXPECT_FALSE(sidebar().pickerButton().isEnabled());
    // Enough video on disk for more than one chunk of the upload.
    ASSERT_TRUE(shows([&] {
        return studio->current && QFileInfo(studio->journal().file(*studio->current)).size() > (qint64(9) << 19);
    }, 60s));

    // Every chunk is held a while, so the upload stays under way and its progress shows.
    service.script(QStringLiteral("desktop-upload/*/chunk"), {.delay = 700ms});
    // Held at the end too, so the cancel always meets a running upload.
    service.script(QStringLiteral("desktop-upload/*/complete"), {.delay = 10s});
    QTest::mouseClick(&card.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(shows([&] { return !card.cancelButton().isHidden(); }, 30s)) << qPrintable(studio->status());
    // Mended: nothing may start a second recording while this one is being delivered.
    ASSERT_TRUE(shows([&] { return !card.shareButton().isHidden(); }, 30s));
    EXPECT_FALSE(card.shareButton().isEnabled());
    EXPECT_FALSE(card.recordButton().isEnabled());
    EXPECT_TRUE(card.cancelButton().isEnabled());
    const QRegularExpression percent(QStringLiteral("^Uploading (\\d+)%\\. Local video saved\\.$"));
    std::optional<int> first;
    ASSERT_TRUE(shows([&] {
        const QRegularExpressionMatch match = percent.match(statusText(view()));
        if (!match.hasMatch())
            return false;
        if (!first)
            first = match.captured(1).toInt();
        return match.captured(1).toInt() > *first;
    }, 60s)) << qPrintable(statusText(view()));

    QTest::mouseClick(&card.cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(shows([&] { return statusText(view()) == Studio::uploadCanceledMessage; }, 30s)) << qPrintable(statusText(view()));
    EXPECT_TRUE(card.cancelButton().isHidden());
    EXPECT_TRUE(card.shareButton().isEnabled());
    EXPECT_TRUE(card.recordButton().isEnabled());
}

TEST_F(MainWindowDesktopTest, AgentRecordingShowsInTheAccountCardAndDots)
{
    const QString notes = openSource(QStringLiteral("Notes"));
    studio->setSelection(notes);
    studio->setCode(service.issuePairingCode().code);
    runTask(studio->pair());
    ASSERT_TRUE(studio->connected());
    openWindow();
    service.enqueue(QStringLiteral("startRecording"), {}, studio->identity->deviceId);
    ASSERT_TRUE(shows([&] { return sidebar().accountCard().stateTitle() == QStringLiteral("Recording"); }, 30s));
    EXPECT_EQ(sidebar().accountCard().statusMark().dotColor(), Theme::recording());
    EXPECT_EQ(view().pane().statusLine().dot().dotColor(), Theme::recording());
    EXPECT_EQ(view().pane().pageTitle().text(), QStringLiteral("Recording"));
    EXPECT_EQ(view().pane().actionCard().stopButton().title(), QStringLiteral("Stop sharing"));
    const QString stop = service.enqueue(QStringLiteral("stopRecording"), {}, studio->identity->deviceId);
    runTask(service.awaitReply(stop), 60s);
    ASSERT_TRUE(shows([&] { return sidebar().accountCard().stateTitle() == QStringLiteral("Connected"); }, 30s));
    EXPECT_EQ(view().pane().statusLine().dot().dotColor(), Theme::ready());
}

TEST_F(MainWindowDesktopTest, SourcesChosenByClickAndByKeyboard)
{
    const QString notes = openSource(QStringLiteral("Notes"), QRect(1100, 100, 640, 400));
    const QString mail = openSource(QStringLiteral("Mail"), QRect(1100, 560, 640, 400));
    openWindow();
    ASSERT_TRUE(shows([&] { return row(notes) && row(mail); }));
    EXPECT_TRUE(sidebar().windowsCaption().isVisible());
    EXPECT_TRUE(sidebar().displaysCaption().isVisible());
    const QList<SourceRow*> rows = sidebar().rows();
    ASSERT_TRUE(StudioView::isDisplay(rows.last()->source()));
    EXPECT_GT(rows.last()->y(), sidebar().displaysCaption().y());
    EXPECT_LT(row(notes)->y(), sidebar().displaysCaption().y());

    QTest::mouseClick(row(mail), Qt::LeftButton);
    EXPECT_EQ(studio->selection(), mail);
    ASSERT_TRUE(shows([&] { return row(mail)->selected(); }));

    // Up and Down move between the rows; Space chooses.
    row(mail)->setFocus(Qt::TabFocusReason);
    const qsizetype at = rows.indexOf(row(mail));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), rows.at(at + 1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(studio->selection(), rows.at(at + 1)->source().id);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(studio->selection(), mail);
    EXPECT_EQ(view().pane().actionCard().shareButton().title(), QStringLiteral("Share ") + view().sourceName() + QStringLiteral(" with my agent"));
}

TEST_F(MainWindowDesktopTest, MarkupAndAmpersandInATitleShowLiterally)
{
    const QString title = QStringLiteral("<b>R&D</b> <img src=\"x.png\"> & notes");
    QWidget marked;
    marked.setWindowTitle(title);
    marked.setGeometry(1100, 120, 640, 400);
    marked.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&marked));
    const QString id = QStringLiteral("window-%1").arg(marked.winId());
    ASSERT_TRUE(spinUntil([&] {
        runTask(studio->refresh());
        return std::any_of(studio->sources().begin(), studio->sources().end(),
                           [&](const CaptureSource& source) { return source.id == id; });
    }, 30s));
    studio->setSelection(id);
    openWindow();
    ASSERT_TRUE(shows([&] { return row(id) && row(id)->selected(); }));
    SourceRow& shown = *row(id);
    EXPECT_EQ(shown.parts().second, title);
    EXPECT_TRUE(shown.accessibleName().endsWith(title));
    EXPECT_TRUE(shown.text().isEmpty());
    // The tooltip is rich text of the escaped title: it reads as the title itself.
    QTextDocument tip;
    tip.setHtml(shown.toolTip());
    EXPECT_TRUE(tip.toPlainText().endsWith(title)) << qPrintable(tip.toPlainText());

    PillButton& share = view().pane().actionCard().shareButton();
    EXPECT_EQ(share.title(), QStringLiteral("Share ") + view().sourceName() + QStringLiteral(" with my agent"));
    tip.setHtml(share.toolTip());
    EXPECT_TRUE(tip.toPlainText().contains(view().sourceName()));

    // "&D" is no mnemonic: Alt+D presses nothing.
    int selections = 0;
    QObject::connect(studio.get(), &Studio::selectionChanged, [&] { ++selections; });
    QTest::keyClick(window(), Qt::Key_D, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(selections, 0);
    EXPECT_FALSE(studio->busy());
}

TEST_F(MainWindowDesktopTest, PairingByKeyboardAlone)
{
    const QString notes = openSource(QStringLiteral("Notes"));
    studio->setSelection(notes);
    studio->setServer(QString());
    MainWindow& main = openWindow();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    AccountCard& account = sidebar().accountCard();
    ActionCard& card = view().pane().actionCard();

    // Tab from the window's start reaches the server field, then the code field.
    auto tabTo = [&](QWidget* target) {
        QStringList path;
        for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &main, Qt::Key_Tab);
            // A user's keys come one event-loop turn apart: the window syncs in between.
            QCoreApplication::processEvents();
            path << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() + QLatin1Char(':')
                                                       + QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())
                                                 : QStringLiteral("none"));
        }
        if (QApplication::focusWidget() != target)
            ADD_FAILURE() << qPrintable(path.join(QStringLiteral(" > ")));
        return QApplication::focusWidget() == target;
    };
    ASSERT_TRUE(tabTo(&account.serverField()));
    QTest::keyClicks(&account.serverField(), service.origin());
    EXPECT_EQ(studio->server(), service.origin());
    QTest::keyClick(&account.serverField(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &account.codeField());
    QTest::keyClicks(&account.codeField(), service.issuePairingCode().code);
    ASSERT_TRUE(tabTo(&card.shareButton()));
    ASSERT_TRUE(shows([&] { return card.shareButton().isEnabled(); }));
    QTest::keyClick(&card.shareButton(), Qt::Key_Space);
    ASSERT_TRUE(shows([&] { return studio->connected(); }, 30s)) << qPrintable(studio->status());
    ASSERT_TRUE(shows([&] { return !card.stopButton().isHidden(); }));
    ASSERT_TRUE(tabTo(&card.stopButton()));
    QTest::keyClick(&card.stopButton(), Qt::Key_Return);
    ASSERT_TRUE(shows([&] { return statusText(view()) == Studio::disconnectedMessage; }, 30s)) << qPrintable(statusText(view()));
    EXPECT_FALSE(card.shareButton().isHidden());
}

TEST_F(MainWindowDesktopTest, FrameRememberedAndPutBackOnScreen)
{
    MainWindow& first = openWindow();
    EXPECT_EQ(first.size(), MainWindow::defaultSize);
    first.resize(1000, 700);
    first.move(140, 90);
    ASSERT_TRUE(shows([&] { return first.size() == QSize(1000, 700) && first.pos() == QPoint(140, 90); }));
    QTest::keyClick(&first, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(shows([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window() == nullptr;
    }));

    MainWindow& second = openWindow();
    EXPECT_EQ(second.size(), QSize(1000, 700));
    EXPECT_EQ(second.pos(), QPoint(140, 90));
    second.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A frame saved on a screen that is no longer there.
    QSettings().setValue(MainWindow::geometryKey, QRect(5000, 3000, 1000, 700));
    MainWindow& third = openWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.intersects(third.geometry())) << third.geometry().x() << "," << third.geometry().y();
    EXPECT_EQ(third.size(), QSize(1000, 700));
}

TEST_F(MainWindowDesktopTest, TrashConfirmationKeepsOrMovesTheVideo)
{
    // A finished local recording in the library.
    LocalCapture capture;
    capture.id = QUuid::createUuid();
    capture.createdAt = QDateTime::currentDateTimeUtc();
    capture.stage = LocalCapture::Stage::saved;
    capture.durationMs = 1000;
    studio->journal().save(capture);
    const QString video = studio->journal().file(capture);
    {
        QFile file(video);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("video");
    }
    studio->setRecent(studio->journal().load());
    openWindow();

    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> answer;
    };
    const Case keeps[] = {
        {"Keep", [](QMessageBox& box) { QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("keep")), Qt::LeftButton); }},
        {"Return on the default button", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
        {"closed", [](QMessageBox& box) { box.close(); }},
    };
    for (const Case& c : keeps) {
        view().setDeleteCandidate(capture);
        ASSERT_TRUE(shows([&] { return view().trashConfirmation() && view().trashConfirmation()->isVisible(); })) << c.name;
        QMessageBox& box = *view().trashConfirmation();
        EXPECT_EQ(box.text(), QStringLiteral("Move this recording to the Trash?"));
        EXPECT_EQ(box.windowModality(), Qt::WindowModal);
        c.answer(box);
        ASSERT_TRUE(shows([&] { return !view().trashConfirmation() && !view().deleteCandidate(); })) << c.name;
        EXPECT_TRUE(QFile::exists(video)) << c.name;
        EXPECT_EQ(studio->recent().size(), 1) << c.name;
    }

    view().setDeleteCandidate(capture);
    ASSERT_TRUE(shows([&] { return view().trashConfirmation() && view().trashConfirmation()->isVisible(); }));
    QTest::mouseClick(view().trashConfirmation()->findChild<QPushButton*>(QStringLiteral("moveToTrash")), Qt::LeftButton);
    // The confirmation is gone at once, before the model has moved the file.
    EXPECT_EQ(view().trashConfirmation(), nullptr);
    EXPECT_FALSE(view().deleteCandidate());
    EXPECT_TRUE(QFile::exists(video));
    ASSERT_TRUE(shows([&] { return !QFile::exists(video); }));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/");
    EXPECT_TRUE(QFile::exists(trash + capture.fileName()));
    ASSERT_TRUE(shows([&] { return studio->recent().isEmpty(); }));
    EXPECT_EQ(studio->status(), QStringLiteral("Local copy moved to Trash. Cloud recordings are unchanged."));
}

TEST_F(MainWindowDesktopTest, ADisplayFromThePickerIsListedUnderWindows)
{
    openSource(QStringLiteral("Notes"));
    openWindow();
    QTest::mouseClick(&sidebar().pickerButton(), Qt::LeftButton);
    // The model empties the list at once; the dialog answers later.
    EXPECT_TRUE(shows([&] { return sidebar().emptyNote().isVisible(); }));
    ASSERT_TRUE(shows([&] { return picker.dialog() && picker.dialog()->isVisible(); }, 20s));
    auto* list = picker.dialog()->findChild<QListWidget*>(QStringLiteral("sources"));
    ASSERT_NE(list, nullptr);
    QListWidgetItem* display = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(QStringLiteral("Entire display ")))
            display = list->item(i);
    ASSERT_NE(display, nullptr);
    list->setCurrentItem(display);
    QTest::mouseClick(picker.dialog()->findChild<QPushButton*>(QStringLiteral("share")), Qt::LeftButton);

    const QString title = QStringLiteral("Selected display (includes other visible apps)");
    ASSERT_TRUE(shows([&] { return sidebar().rows().size() == 1; }, 20s));
    SourceRow& picked = *sidebar().rows().first();
    EXPECT_EQ(picked.parts().first, title);
    EXPECT_EQ(picked.parts().second, QStringLiteral("Window"));
    EXPECT_TRUE(sidebar().windowsCaption().isVisible());
    EXPECT_FALSE(sidebar().displaysCaption().isVisible());
    EXPECT_TRUE(picked.selected());
    EXPECT_EQ(view().sourceName(), title);
}

TEST_F(MainWindowDesktopTest, KeysAndTheSettingsLinkAndAFreshViewOnReopen)
{
    int settingsOpened = 0;
    router.registerSettings([&] {
        ++settingsOpened;
        auto* settings = new QWidget;
        settings->setWindowTitle(QStringLiteral("Settings"));
        return settings;
    });
    MainWindow& main = openWindow();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsOpened, 1);
    ASSERT_NE(router.window(WindowRouter::settingsId), nullptr);
    router.close(WindowRouter::settingsId);

    QTest::mouseClick(&sidebar().settingsLink(), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 2);
    router.close(WindowRouter::settingsId);

    // The view state lives as long as the window: a window opened again starts afresh.
    view().setPage(3);
    EXPECT_EQ(router.open(WindowRouter::mainId), &main);
    EXPECT_EQ(view().page(), 3);
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(shows([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window() == nullptr;
    }));
    openWindow();
    EXPECT_EQ(view().page(), 0);
    EXPECT_FALSE(view().deleteCandidate());
}

} // namespace
} // namespace kavo::test
