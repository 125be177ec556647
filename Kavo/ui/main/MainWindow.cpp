#include "Kavo/ui/main/MainWindow.h"

#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/WindowRouter.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>

namespace kavo {

MainWindow::MainWindow(Studio& studio, WindowRouter* router, StudioPlaces places, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(WindowRouter::mainId);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new StudioView(studio, router, std::move(places), this);
    layout->addWidget(m_view);
    setMinimumSize(m_view->minimumSize());

    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    settings->setContext(Qt::WindowShortcut);
    connect(settings, &QShortcut::activated, this, [router] {
        if (router)
            router->openSettings();
    });
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    // A drag moves the window many times a second: the frame is written once it rests.
    m_frameSave.setSingleShot(true);
    m_frameSave.setInterval(frameSaveDelay);
    connect(&m_frameSave, &QTimer::timeout, this, &MainWindow::saveFrame);

    restoreFrame();
}

MainWindow::~MainWindow() = default;

std::function<QWidget*()> MainWindow::factory(Studio& studio, WindowRouter& router, StudioPlaces places)
{
    return [&studio, &router, places] { return new MainWindow(studio, &router, places); };
}

QRect MainWindow::placement(const std::optional<QRect>& saved, const QList<QRect>& screens, const QRect& primary,
                            QSize minimum)
{
    if (saved && saved->isValid()) {
        QRect frame = *saved;
        frame.setSize(frame.size().expandedTo(minimum));
        for (const QRect& screen : screens)
            if (screen.intersects(frame))
                return frame;
        // Off every present screen: the same size, centred on the primary one.
        frame.moveCenter(primary.center());
        return frame;
    }
    QRect frame(QPoint(0, 0), defaultSize.expandedTo(minimum));
    frame.moveCenter(primary.center());
    return frame;
}

void MainWindow::restoreFrame()
{
    QSettings settings;
    std::optional<QRect> saved;
    const QVariant stored = settings.value(geometryKey);
    if (stored.canConvert<QRect>() && stored.toRect().isValid())
        saved = stored.toRect();
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect area = primary ? primary->availableGeometry() : QRect(0, 0, 1280, 800);
    const QRect frame = placement(saved, screens, area, minimumSize());
    resize(frame.size());
    move(frame.topLeft());
    m_restored = true;
}

void MainWindow::saveFrame() const
{
    if (!m_restored || isMinimized() || isMaximized() || isFullScreen())
        return;
    QSettings settings;
    // The client area's frame: what resize() and move() take back.
    settings.setValue(geometryKey, QRect(pos(), size()));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    m_frameSave.stop();
    saveFrame();
    QWidget::closeEvent(event);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        m_frameSave.start();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        m_frameSave.start();
}

} // namespace kavo
