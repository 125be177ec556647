#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace kavo {

// A plain button whose face is one symbol (no bezel): the refresh button, page arrows, the
// bar's icons. Space and Return press it; it draws the focus ring. Give it an accessible
// name and, where the view has one, a tooltip.
class IconButton : public QAbstractButton {
    Q_OBJECT

public:
    IconButton(QString symbol, qreal symbolSize, QColor colour, QWidget* parent = nullptr);

    static constexpr int spill = 3;

    void setSymbol(QString symbol);
    const QString& symbol() const { return m_symbol; }
    void setColor(QColor colour);
    QColor color() const { return m_colour; }
    // Padding around the symbol inside the button's face.
    void setPadding(int padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_symbol;
    qreal m_size;
    QColor m_colour;
    int m_padding = 2;
};

} // namespace kavo
