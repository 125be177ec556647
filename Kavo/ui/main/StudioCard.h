#pragma once

#include <QMargins>
#include <QWidget>

namespace kavo {

// The card: white, a 1 px line stroke, a faint shadow. Its contents margins are the room
// its shadow needs, so a layout set on it places the children on the visible card; the card
// adds no padding of its own.
class StudioCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal defaultRadius = 13;

    explicit StudioCard(QWidget* parent = nullptr, qreal radius = defaultRadius);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    // Room around the visible card for its shadow.
    static QMargins spill() { return {1, 1, 1, 2}; }
    // The visible card inside the widget.
    QRectF face() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};

} // namespace kavo
