#include "Kavo/ui/main/LibraryView.h"

#include "Kavo/model/Studio.h"
#include "Kavo/ui/main/DigitCellLabel.h"
#include "Kavo/ui/main/ElidedLabel.h"
#include "Kavo/ui/main/IconButton.h"
#include "Kavo/ui/main/RecordingRow.h"
#include "Kavo/ui/main/StudioCard.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavo {

namespace {

IconButton* chevron(QWidget* parent, const QString& symbol, const QString& name, const char* objectName)
{
    auto* made = new IconButton(symbol, 11, Theme::ink(), parent);
    made->setAccessibleName(name);
    made->setObjectName(QString::fromLatin1(objectName));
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
    auto* caption = new ElidedLabel(tr("On this computer"), this);
    caption->setObjectName(QStringLiteral("libraryCaption"));
    caption->setFont(Theme::sans(15, Theme::Weight::medium));
    caption->setTracking(-0.2);
    caption->setColor(Theme::ink());
    caption->setToolTip(tr("Local copies. Your library in Kavo is separate and follows your plan's retention."));
    header->addWidget(caption, 0, Qt::AlignVCenter);
    header->addStretch(1);

    m_pager = new QWidget(this);
    auto* pager = new QHBoxLayout(m_pager);
    pager->setContentsMargins(0, 0, 0, 0);
    pager->setSpacing(10);
    m_previous = chevron(m_pager, QStringLiteral("chevron.left"), tr("Previous page"), "previousPage");
    m_range = new DigitCellLabel(m_pager);
    m_range->setObjectName(QStringLiteral("range"));
    m_range->setFont(Theme::sans(12));
    m_range->setColor(Theme::muted());
    m_next = chevron(m_pager, QStringLiteral("chevron.right"), tr("Next page"), "nextPage");
    pager->addWidget(m_previous);
    pager->addWidget(m_range);
    pager->addWidget(m_next);
    header->addWidget(m_pager, 0, Qt::AlignVCenter);
    block->addLayout(header);

    m_card = new StudioCard(this);
    m_card->setObjectName(QStringLiteral("libraryCard"));
    m_list = new QVBoxLayout(m_card);
    m_list->setContentsMargins(StudioCard::spill());
    m_list->setSpacing(0);
    block->addWidget(m_card);

    // The chevrons go from the page shown, so a stale stored page is mended by the first click.
    connect(m_previous, &QAbstractButton::clicked, this, [this] { setPage(shownPage().previous()); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { setPage(shownPage().next()); });
    connect(&m_studio, &Studio::recentChanged, this, &LibraryView::sync);
    sync();
}

LibraryView* LibraryView::place(StudioView& view)
{
    auto* library = new LibraryView(view.studio());
    library->setPage(view.page());
    connect(library, &LibraryView::pageChanged, &view, &StudioView::setPage);
    connect(&view, &StudioView::pageChanged, library, &LibraryView::setPage);
    connect(library, &LibraryView::deleteRequested, &view,
            [&view](const LocalCapture& capture) { view.setDeleteCandidate(capture); });
    return library;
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
    m_previous->setColor(shown.hasPrevious() ? Theme::ink() : Theme::line());
    m_next->setColor(shown.hasNext() ? Theme::ink() : Theme::line());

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
    // Later, not now: the click that changed the list may still be running in one of them.
    for (RecordingRow* gone : std::as_const(m_rows)) {
        gone->hide();
        gone->deleteLater();
    }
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
            palette.setColor(QPalette::Window, Theme::hair());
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

} // namespace kavo
