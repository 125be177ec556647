#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

namespace kavo {

// The brand mark: the "kavo-orb" image of the resources, or a soft gradient disc when the
// image is missing. Decoration only: no accessible name, never a target.
class LensMark : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal defaultSize = 24;

    explicit LensMark(qreal size = defaultSize, QWidget* parent = nullptr);

    qreal markSize() const { return m_size; }
    // The mark's image, read once per process off the GUI thread from the first mark made (or
    // the first call); none when the resource is missing or unreadable.
    static const std::optional<QImage>& orb();
    static inline const QString orbPath = QStringLiteral(":/kavo/kavo-orb.png");

    // Draws a mark of the size centred in the rectangle; the disc when image is none.
    static void paint(QPainter& painter, const QRectF& rect, qreal size, const std::optional<QImage>& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};

} // namespace kavo
