#pragma once

// Stands in for the shared look until it lands; removed then.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "Kavo/platform/shared/CaptureSource.h"

#include <functional>

namespace kavo {

struct Theme {
    static QColor bg() { return QColor(231, 236, 239); }
    static QColor window() { return QColor(243, 246, 248); }
    static QColor selected() { return QColor(238, 242, 244); }
    static QColor ink() { return QColor(34, 49, 59); }
    static QColor body() { return QColor(75, 91, 102); }
    static QColor muted() { return QColor(100, 114, 125); }
    static QColor faint() { return QColor(137, 150, 160); }
    static QColor line() { return QColor(225, 231, 235); }
    static QColor hair() { return QColor(237, 241, 243); }
    static QColor accent() { return QColor(64, 95, 109); }
    static QColor ready() { return QColor(63, 107, 92); }
    static QColor recording() { return QColor(211, 107, 89); }
    static QColor danger() { return QColor(145, 78, 70); }
    static QColor shadow() { return QColor(44, 70, 84); }
    static QFont sans(qreal size, QFont::Weight weight = QFont::Normal)
    {
        QFont font(QStringLiteral("IBM Plex Sans"));
        font.setPointSizeF(size * 0.75);
        font.setPixelSize(int(size));
        font.setWeight(weight >= QFont::Medium ? QFont::Medium : QFont::Normal);
        return font;
    }
};

inline void paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max(1.0, box.height() / 8));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF r = box.adjusted(box.width() * 0.1, box.height() * 0.1, -box.width() * 0.1, -box.height() * 0.1);
    if (name == QLatin1String("chevron.down")) {
        painter.drawPolyline(QPolygonF{QPointF(r.left(), r.top() + r.height() * 0.3), QPointF(r.center().x(), r.bottom() - r.height() * 0.2),
                                       QPointF(r.right(), r.top() + r.height() * 0.3)});
    } else if (name == QLatin1String("xmark")) {
        painter.drawLine(r.topLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomLeft());
    } else if (name == QLatin1String("circle.grid.3x3.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                painter.drawEllipse(QPointF(r.left() + r.width() * (0.17 + 0.33 * i), r.top() + r.height() * (0.17 + 0.33 * j)),
                                    r.width() / 9, r.width() / 9);
    } else if (name == QLatin1String("record.circle")) {
        painter.drawEllipse(r);
        painter.setBrush(color);
        painter.drawEllipse(r.center(), r.width() / 4, r.width() / 4);
    } else {
        painter.drawRoundedRect(r, r.width() / 6, r.width() / 6);
    }
    painter.restore();
}

// A text button drawn in one of the shared styles.
class KitButton : public QAbstractButton {
public:
    enum class Kind { ink, quiet };
    KitButton(Kind kind, const QString& text, QColor color = Theme::body(), QString symbol = {}, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_kind(kind), m_color(color), m_symbol(std::move(symbol))
    {
        setText(text);
        setFont(m_kind == Kind::ink ? Theme::sans(13, QFont::Medium) : Theme::sans(12.5));
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override
    {
        const int text = fontMetrics().horizontalAdvance(this->text());
        const int icon = m_symbol.isEmpty() ? 0 : 18;
        return m_kind == Kind::ink ? QSize(text + icon + 36, 38) : QSize(text + 16, fontMetrics().height() + 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hover = underMouse();
        if (m_kind == Kind::ink) {
            p.setOpacity(isEnabled() ? 1 : 0.45);
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1, height() / 2.0 - 1);
            p.fillPath(capsule, hover ? Qt::white : QColor(241, 247, 249));
            p.setPen(QColor(167, 189, 198));
            p.drawPath(capsule);
            p.setPen(Theme::ink());
        } else {
            p.setOpacity(!isEnabled() ? 0.4 : isDown() ? 0.6 : 1);
            if (hover) {
                QPainterPath box;
                box.addRoundedRect(QRectF(rect()), 7, 7);
                p.fillPath(box, Theme::window());
            }
            p.setPen(hover ? Theme::ink() : m_color);
        }
        QRect textRect = rect();
        if (!m_symbol.isEmpty()) {
            paintSymbol(p, m_symbol, QRectF(18, height() / 2.0 - 6, 12, 12), Theme::ink());
            textRect.adjust(18, 0, 0, 0);
        }
        p.drawText(textRect, Qt::AlignCenter, text());
    }

private:
    Kind m_kind;
    QColor m_color;
    QString m_symbol;
};

class LensMark : public QWidget {
public:
    explicit LensMark(int size = 24, QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient g(QPointF(width() * 0.35, height() * 0.25), width());
        g.setColorAt(0, Qt::white);
        g.setColorAt(0.5, QColor(144, 169, 181));
        g.setColorAt(1, QColor(165, 184, 194));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(rect());
    }
};

class SourceRow : public QAbstractButton {
public:
    SourceRow(CaptureSource source, bool selected, std::function<void()> choose, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_source(std::move(source)), m_selected(selected)
    {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(m_source.title);
        setToolTip(m_source.title);
        setText(m_source.title);
        connect(this, &QAbstractButton::clicked, this, [choose = std::move(choose)] { if (choose) choose(); });
    }
    bool selected() const { return m_selected; }
    const CaptureSource& source() const { return m_source; }
    QSize sizeHint() const override { return QSize(200, 44); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 8, 8);
        if (m_selected)
            p.fillPath(box, Theme::selected());
        else if (underMouse())
            p.fillPath(box, Theme::window());
        p.setFont(Theme::sans(13, m_selected ? QFont::Medium : QFont::Normal));
        p.setPen(Theme::ink());
        p.drawText(rect().adjusted(38, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(m_source.title, Qt::ElideRight, width() - 48));
    }

private:
    CaptureSource m_source;
    bool m_selected;
};

} // namespace kavo
