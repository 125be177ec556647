#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

namespace kavo {

class GlassBackdrop;

// The bar's top-level window: a frameless, always-on-top utility window that never takes
// focus, with the glass under the content, both exactly the content's size. A press on its
// background moves it.
class BarWindow : public QWidget {
    Q_OBJECT
public:
    // Takes both widgets as its children.
    BarWindow(GlassBackdrop* backdrop, QWidget* content);

    GlassBackdrop& backdrop() const { return *m_backdrop; }
    QWidget& content() const { return *m_content; }

    // Sizes the window, the glass and the content to the content's size hint.
    void fit();
    // Cuts the window to the capsule (no compositor: the corners would show opaque).
    void setCapsuleMask(bool masked);
    bool capsuleMasked() const { return m_masked; }
    // The capsule of a window of that size, in logical pixels.
    static QRegion capsule(const QSize& size);

Q_SIGNALS:
    // The window has come to rest after a move (by the user or the window manager).
    void moveSettled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    GlassBackdrop* m_backdrop;
    QWidget* m_content;
    QTimer m_settle;
    bool m_fitting = false;
    bool m_masked = false;
    // A move by hand when the window manager refused to move the window.
    bool m_pressed = false;
    bool m_draggingByHand = false;
    QPoint m_dragOffset;
};

} // namespace kavo
