#pragma once

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace kavo {

// One of the bar's two chips: a state dot or a symbol, a text, and a chevron, in the chip
// style. The text is its visible label; the accessible name is set apart.
class BarChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit BarChip(QWidget* parent = nullptr);

    void setDot(std::optional<QColor> dot);
    void setSymbol(const QString& symbol);
    // A longer text is cut at the end to this width; none: the whole text.
    void setMaximumTextWidth(std::optional<int> width);
    // The text as drawn: cut to the maximum width.
    QString shownText() const;
    const std::optional<QColor>& dot() const { return m_dot; }
    const QString& symbol() const { return m_symbol; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textWidth() const;

    std::optional<QColor> m_dot;
    QString m_symbol;
    std::optional<int> m_maximumTextWidth;
};

} // namespace kavo
