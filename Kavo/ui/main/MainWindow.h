#pragma once

#include "Kavo/ui/main/StudioPlaces.h"

#include <QRect>
#include <QTimer>
#include <QWidget>

namespace kavo {

class Studio;
class StudioView;
class WindowRouter;

// The top-level main window ("main"): titled "Kavo", 980 x 680 at first, never smaller than
// its content allows. Its frame is remembered across opens and runs (written on close and
// once a move or resize rests); a remembered frame that meets no present screen is put back
// on the primary one. Ctrl+, opens Settings; Ctrl+W closes the window.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Kavo");
    static constexpr QSize defaultSize{980, 680};
    static inline const QString geometryKey = QStringLiteral("mainWindow/geometry");
    // How long the frame rests after a move or resize before it is written.
    static constexpr std::chrono::milliseconds frameSaveDelay{500};

    MainWindow(Studio& studio, WindowRouter* router, StudioPlaces places = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // How the router builds the window "main".
    static std::function<QWidget*()> factory(Studio& studio, WindowRouter& router, StudioPlaces places = {});

    StudioView& view() const { return *m_view; }

    // The frame to open with: the saved one when it meets a screen, else the default size
    // centred on the primary screen's available area.
    static QRect placement(const std::optional<QRect>& saved, const QList<QRect>& screens, const QRect& primary,
                           QSize minimum);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restoreFrame();
    void saveFrame() const;

    StudioView* m_view = nullptr;
    bool m_restored = false;
    QTimer m_frameSave;
};

} // namespace kavo
