#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace kavo {

// One line of plain text cut with "…" when it does not fit. The text is drawn as it is:
// never rich text, never a mnemonic. Its accessible name is the full text.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(QString text = {}, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(QString text);
    void setColor(QColor colour);
    QColor color() const { return m_colour; }
    // The text as drawn at the current width.
    QString shownText() const;
    // Kerning added between letters, in device-independent pixels (negative tightens).
    void setTracking(qreal tracking);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont drawnFont() const;

    QString m_text;
    QColor m_colour;
    qreal m_tracking = 0;
};

} // namespace kavo
