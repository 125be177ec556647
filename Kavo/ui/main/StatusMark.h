#pragma once

#include <QColor>
#include <QWidget>

namespace kavo {

// A state dot, optionally over a halo of its colour family at 0.14 opacity. Decoration:
// the text beside it says the state.
class StatusMark : public QWidget {
    Q_OBJECT

public:
    // dot: the dot's diameter; halo: the halo's diameter (0 for none); the widget is as large
    // as the larger of the two.
    StatusMark(qreal dot, qreal halo = 0, QWidget* parent = nullptr);

    void setColors(QColor halo, QColor dot);
    QColor haloColor() const { return m_halo; }
    QColor dotColor() const { return m_dot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_dotSize;
    qreal m_haloSize;
    QColor m_halo;
    QColor m_dot;
};

} // namespace kavo
