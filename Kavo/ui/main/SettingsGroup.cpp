#include "Kavo/ui/main/SettingsGroup.h"

#include "Kavo/ui/main/SettingsRow.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavo {

namespace {

const QColor muted(100, 114, 125);
const QColor line(225, 231, 235);
const QColor shadow(44, 70, 84);

} // namespace

SettingsGroup::SettingsGroup(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_card(new QWidget(this))
    , m_rows(new QVBoxLayout(m_card))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* caption = new QLabel(title, this);
    caption->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPointSizeF(12.5);
    caption->setFont(font);
    caption->setContentsMargins(4, 0, 0, 0);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, muted);
    caption->setPalette(palette);
    layout->addWidget(caption);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    layout->addWidget(m_card);
}

void SettingsGroup::addRow(SettingsRow* row)
{
    m_rows->addWidget(row);
}

void SettingsGroup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(m_card->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    QColor faint = shadow;
    faint.setAlphaF(0.05);
    painter.fillPath(card.translated(0, 1), faint);
    painter.fillPath(card, Qt::white);
    painter.setPen(QPen(line, 1));
    painter.drawPath(card);
}

} // namespace kavo
