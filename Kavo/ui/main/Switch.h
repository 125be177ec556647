#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace kavo {

// An on/off switch: a track in accent when on, the knob sliding over it. Checkable; Space
// and Return toggle it; it draws the focus ring. The title is the accessible name only.
class Switch : public QAbstractButton {
    Q_OBJECT

public:
    explicit Switch(QString accessibleTitle = {}, QWidget* parent = nullptr);

    // The track's size and the room kept around it for the focus ring.
    static constexpr QSize trackSize{32, 18};
    static constexpr int spill = 3;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void slide();

    qreal m_position = 0;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace kavo
