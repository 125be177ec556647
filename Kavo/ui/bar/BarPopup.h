#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace kavo {

// A pop-over of the bar: a pop-up window centred under its chip and kept on screen, closed by
// a click outside or Escape. As a pop-up it grabs the keyboard, so its fields take typing
// while another application keeps the focus.
class BarPopup : public QWidget {
    Q_OBJECT
public:
    // parent: the bar's window (its windows stay out of captures). The content fills the
    // pop-up; with a height of none, the height follows the content's height for the width.
    BarPopup(QWidget* content, int width, std::optional<int> height, QWidget* parent);

    // Opens under the anchor; a press on the anchor that closed the pop-up just now does
    // not open it again.
    void openUnder(QWidget& anchor);
    // The press on the anchor that toggles it: closes an open one, else opens it.
    void toggleUnder(QWidget& anchor);
    QWidget& content() const { return *m_content; }

    // Centred under the anchor's rectangle (global), kept inside the available area.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& available);

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refit();
    void moveUnderAnchor();

    QWidget* m_content;
    const int m_width;
    const std::optional<int> m_height;
    QPointer<QWidget> m_anchor;
    // When a press outside closed the pop-up: the same press reaching its chip must not
    // open it again.
    QElapsedTimer m_closedByPress;
};

} // namespace kavo
