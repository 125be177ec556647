#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace kavo {

// One line of plain text whose digits each take the width of the widest digit, so a running
// time or a page range does not shift as it changes. IBM Plex draws proportional figures by
// default, and Qt 6.4 has no call for the font's tabular ones.
class DigitCellLabel : public QWidget {
    Q_OBJECT
public:
    explicit DigitCellLabel(QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(QString text);
    void setColor(QColor colour);
    // The advance of each digit's cell.
    qreal digitCell() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    qreal textWidth() const;

    QString m_text;
    QColor m_colour;
};

} // namespace kavo
