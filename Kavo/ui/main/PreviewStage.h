#pragma once

#include <QPixmap>
#include <QSize>
#include <QWidget>

class QTimer;

namespace kavo {

class CaptureIndicator;
class Studio;
class StudioView;

// The large card of the main pane: a still of the selected source with its title and size, a
// spinner while the still is made, a hint when nothing is selected, and during a recording the
// recording mark with the running time instead. It only reads the model, and is hidden from
// assistive technologies: what it shows is said elsewhere in the window.
class PreviewStage : public QWidget {
    Q_OBJECT
public:
    enum class Content {
        still,     // the preview, with the source bar
        recording, // the mark and the running time, no source bar
        spinner,   // the still is being made, with the source bar
        failed,    // the still could not be made: the hint's symbol alone, with the source bar
        hint,      // nothing selected
    };

    static constexpr int maximumWidth = 760;
    static constexpr int fixedHeight = 380;

    explicit PreviewStage(Studio& studio, QWidget* parent = nullptr);
    // The view in its place in a main window.
    static PreviewStage* place(StudioView& view);

    // The content for the model's state, in the order the rules are tried.
    static Content contentFor(bool hasPreview, bool recording, bool hasSelection, bool previewFailed);
    Content content() const;
    bool hasSourceBar() const;
    // "1440×900"
    static QString sizeText(int width, int height);
    // The rectangles of the still and of the source bar's size text, in widget coordinates.
    QRectF stillRect() const;
    QRectF sizeTextRect() const;
    bool spinnerRunning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void sync();
    QRectF sourceBarRect() const;
    void paintStill(class QPainter& painter);
    void paintMark(QPainter& painter);
    void paintSpinner(QPainter& painter);
    void paintHint(QPainter& painter, bool withText);
    void paintSourceBar(QPainter& painter);

    Studio& m_studio;
    CaptureIndicator* m_indicator;
    QTimer* m_spin;
    int m_spinStep = 0;
    qint64 m_stillKey = 0;
    qreal m_stillRatio = 0;
    QPixmap m_still;
};

} // namespace kavo
