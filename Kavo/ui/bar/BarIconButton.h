#pragma once

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace kavo {

// A round icon button of the bar: a symbol in the icon style.
class BarIconButton : public QAbstractButton {
    Q_OBJECT
public:
    // symbolSize: the symbol's height in points.
    BarIconButton(QString symbol, int symbolSize, QWidget* parent = nullptr);

    // A colour of the symbol's own (the record icon); none: the style's.
    void setSymbolColor(std::optional<QColor> color);
    const std::optional<QColor>& symbolColor() const { return m_color; }
    const QString& symbol() const { return m_symbol; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QString m_symbol;
    const int m_symbolSize;
    std::optional<QColor> m_color;
};

} // namespace kavo
