#include "Kavo/ui/main/LibraryView.h"

#include "Kavo/model/Studio.h"
#include "Kavo/ui/main/RecordingRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {

namespace {

const QColor ink(34, 49, 59);
const QColor muted(100, 114, 125);
const QColor line(225, 231, 235);
const QColor hair(237, 241, 243);
const QColor shadow(44, 70, 84);

QFont sans(double size, QFont::Weight weight = QFont::Normal)
{
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

void colour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QPushButton* chevron(QWidget* parent, const QString& glyph, const QString& name)
{
    auto* made = new QPushButton(glyph, parent);
    made->setFlat(true);
    made->setAccessibleName(name);
    QFont font = sans(11, QFont::DemiBold);
    made->setFont(font);
    made->setFixedSize(20, 20);
    made->setCursor(Qt::PointingHandCursor);
    return made;
}

} // namespace

LibraryView::LibraryView(Studio& studio, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
{
    setMaximumWidth(maximumWidth);
    auto* block = new QVBoxLayout(this);
    block->setContentsMargins(0, 0, 0, 32);
    block->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* caption = new QLabel(tr("On this computer"), this);
    QFont captionFont = sans(15, QFont::Medium);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    caption->setFont(captionFont);
    colour(caption, ink);
    caption->setToolTip(tr("Local copies. Your library in Kavo is separate and follows your plan's retention."));
    header->addWidget(caption, 0, Qt::AlignBaseline);
    header->addStretch(1);

    m_pager = new QWidget(this);
    auto* pager = new QHBoxLayout(m_pager);
    pager->setContentsMargins(0, 0, 0, 0);
    pager->setSpacing(10);
    m_previous = chevron(m_pager, QStringLiteral("\u2039"), tr("Previous page"));
    m_previous->setObjectName(QStringLiteral("previousPage"));
    m_range = new QLabel(m_pager);
    m_range->setObjectName(QStringLiteral("range"));
    m_range->setFont(sans(12));
    colour(m_range, muted);
    m_next = chevron(m_pager, QStringLiteral("\u203a"), tr("Next page"));
    m_next->setObjectName(QStringLiteral("nextPage"));
    pager->addWidget(m_previous);
    pager->addWidget(m_range);
    pager->addWidget(m_next);
    header->addWidget(m_pager, 0, Qt::AlignVCenter);
    block->addLayout(header);

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("libraryCard"));
    m_list = new QVBoxLayout(m_card);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    block->addWidget(m_card);

    // The chevrons go from the page shown, so a stale stored page is mended by the first click.
    connect(m_previous, &QPushButton::clicked, this, [this] { setPage(shownPage().previous()); });
    connect(m_next, &QPushButton::clicked, this, [this] { setPage(shownPage().next()); });
    connect(&m_studio, &Studio::recentChanged, this, &LibraryView::sync);
    sync();
}

void LibraryView::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    sync();
    Q_EMIT pageChanged(page);
}

LibraryPage LibraryView::shownPage() const
{
    return LibraryPage::of(m_page, int(m_studio.recent().size()));
}

QList<RecordingRow*> LibraryView::rows() const
{
    QList<RecordingRow*> shown;
    for (int index = 0; index < m_list->count(); ++index)
        if (auto* row = qobject_cast<RecordingRow*>(m_list->itemAt(index)->widget()))
            shown << row;
    return shown;
}

bool LibraryView::event(QEvent* event)
{
    // Shown only inside a window: a parentless widget that shows itself would be a window.
    if (event->type() == QEvent::ParentChange)
        sync();
    return QWidget::event(event);
}

void LibraryView::sync()
{
    const QList<LocalCapture>& recent = m_studio.recent();
    const LibraryPage shown = shownPage();
    if (parentWidget() || recent.isEmpty())
        setVisible(!recent.isEmpty());

    m_pager->setVisible(shown.hasPager());
    m_range->setText(shown.range());
    m_previous->setEnabled(shown.hasPrevious());
    m_next->setEnabled(shown.hasNext());
    colour(m_previous, shown.hasPrevious() ? ink : line);
    colour(m_next, shown.hasNext() ? ink : line);

    // Rows that stay on the page are kept, with their hover state.
    QHash<QUuid, RecordingRow*> kept;
    QList<RecordingRow*> ordered;
    for (int index = shown.first; index < shown.first + shown.rows; ++index) {
        const LocalCapture& item = recent.at(index);
        RecordingRow* row = m_rows.take(item.id);
        if (row) {
            row->setItem(item);
        } else {
            row = new RecordingRow(m_studio, item, [this, id = item.id] {
                for (const LocalCapture& candidate : m_studio.recent())
                    if (candidate.id == id) {
                        Q_EMIT deleteRequested(candidate);
                        return;
                    }
            }, m_card);
        }
        kept.insert(item.id, row);
        ordered << row;
    }
    qDeleteAll(m_rows);
    m_rows = std::move(kept);
    qDeleteAll(m_dividers);
    m_dividers.clear();
    while (m_list->count() > 0)
        delete m_list->takeAt(0);
    for (int index = 0; index < ordered.size(); ++index) {
        RecordingRow* row = ordered.at(index);
        row->setRoundedEnds(index == 0, index == ordered.size() - 1);
        m_list->addWidget(row);
        row->show();
        if (index + 1 < ordered.size()) {
            // Starts under the text column: row inset, thumbnail and gap.
            auto* divider = new QWidget(m_card);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette palette = divider->palette();
            palette.setColor(QPalette::Window, hair);
            divider->setPalette(palette);
            auto* inset = new QHBoxLayout;
            inset->setContentsMargins(96, 0, 0, 0);
            inset->addWidget(divider);
            m_list->addLayout(inset);
            m_dividers << divider;
        }
    }
    update();
}

void LibraryView::paintEvent(QPaintEvent*)
{
    if (!m_card->isVisible())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(m_card->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, 13, 13);
    QColor faint = shadow;
    faint.setAlphaF(0.05);
    painter.fillPath(path.translated(0, 1), faint);
    painter.fillPath(path, Qt::white);
    painter.setPen(QPen(line, 1));
    painter.drawPath(path);
}

} // namespace kavo
