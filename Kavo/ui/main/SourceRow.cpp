#include "Kavo/ui/main/SourceRow.h"

#include "Kavo/ui/main/FocusRing.h"
#include "Kavo/ui/main/Symbol.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Tooltip.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

const QString displayPrefix = QStringLiteral("display-");
const QString titleSeparator = QStringLiteral(" \u2014 ");

// The row's insets: 10 at the sides, 7 above and below, around a 13 and an 11 line.
constexpr qreal sideInset = 10;
constexpr qreal verticalInset = 7;
constexpr qreal iconWidth = 18;
constexpr qreal gap = 10;

} // namespace

std::pair<QString, QString> SourceRow::parts(const CaptureSource& source)
{
    if (source.id.startsWith(displayPrefix))
        return {QStringLiteral("Display ") + source.id.mid(displayPrefix.size()), QStringLiteral("Everything on this screen")};
    const QStringList pieces = source.title.split(titleSeparator);
    if (pieces.size() < 2)
        return {source.title, QStringLiteral("Window")};
    return {pieces.first(), pieces.mid(1).join(titleSeparator)};
}

SourceRow::SourceRow(CaptureSource source, bool selected, QWidget* parent)
    : QAbstractButton(parent)
    , m_source(std::move(source))
    , m_selected(selected)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SourceRow::choose);
    describe();
}

void SourceRow::setSource(CaptureSource source)
{
    if (source == m_source)
        return;
    m_source = std::move(source);
    describe();
    update();
}

void SourceRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void SourceRow::describe()
{
    setAccessibleName(m_source.title);
    setToolTip(Tooltip::plain(m_source.title));
}

QSize SourceRow::sizeHint() const
{
    const qreal height = 2 * verticalInset + QFontMetricsF(Theme::sans(13)).height() + 1
        + QFontMetricsF(Theme::sans(11)).height();
    return {120, int(std::ceil(height)) + 2 * spill};
}

QSize SourceRow::minimumSizeHint() const
{
    return {40, sizeHint().height()};
}

void SourceRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(spill, spill, -spill, -spill);
    const QColor background = m_selected ? Theme::selected() : m_hovering && isEnabled() ? Theme::window() : QColor(Qt::transparent);
    if (!isEnabled())
        painter.setOpacity(0.55);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(face, 8, 8);

    const QRectF content = face.adjusted(sideInset, verticalInset, -sideInset, -verticalInset);
    const bool display = m_source.id.startsWith(displayPrefix);
    const QRectF icon(content.left() + (iconWidth - 13) / 2, content.center().y() - 6.5, 13, 13);
    Symbol::paint(painter, icon, display ? QStringLiteral("display") : QStringLiteral("macwindow"),
                  m_selected ? Theme::ink() : Theme::faint());

    qreal right = content.right();
    if (m_selected) {
        const QRectF check(right - 10, content.center().y() - 5, 10, 10);
        Symbol::paint(painter, check, QStringLiteral("checkmark"), Theme::ink());
        right -= 10 + gap;
    }
    const qreal left = content.left() + iconWidth + gap;
    const auto [title, subtitle] = parts();
    const QFont titleFont = Theme::sans(13, m_selected ? Theme::Weight::medium : Theme::Weight::regular);
    const QFont subtitleFont = Theme::sans(11);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    const qreal width = std::max<qreal>(0, right - left);
    const qreal top = content.center().y() - (titleMetrics.height() + 1 + subtitleMetrics.height()) / 2;

    painter.setFont(titleFont);
    painter.setPen(Theme::ink());
    painter.drawText(QRectF(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(title, Qt::ElideRight, width));
    painter.setFont(subtitleFont);
    painter.setPen(Theme::muted());
    painter.drawText(QRectF(left, top + titleMetrics.height() + 1, width, subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, subtitleMetrics.elidedText(subtitle, Qt::ElideRight, width));

    FocusRing::paintIfShown(painter, *this,
                            face.adjusted(FocusRing::reach, FocusRing::reach, -FocusRing::reach, -FocusRing::reach), 5);
}

void SourceRow::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (isEnabled())
                click();
            event->accept();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // The rows of one list, in reading order.
            QList<SourceRow*> rows;
            if (parentWidget())
                rows = parentWidget()->findChildren<SourceRow*>(Qt::FindDirectChildrenOnly);
            rows.removeIf([](SourceRow* row) { return !row->isVisible() || !row->isEnabled(); });
            std::sort(rows.begin(), rows.end(), [](SourceRow* a, SourceRow* b) { return a->y() < b->y(); });
            const qsizetype at = rows.indexOf(this);
            const qsizetype next = at + (event->key() == Qt::Key_Up ? -1 : 1);
            if (at >= 0 && next >= 0 && next < rows.size())
                rows[next]->setFocus(event->key() == Qt::Key_Up ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            event->accept();
            return;
        }
        default:
            break;
        }
    }
    QAbstractButton::keyPressEvent(event);
}

void SourceRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SourceRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace kavo
