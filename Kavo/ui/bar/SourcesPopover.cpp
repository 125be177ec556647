#include "Kavo/ui/bar/SourcesPopover.h"

#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/SourceRow.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/Symbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

namespace kavo {

namespace {

QCoro::Task<void> refreshSources(QPointer<Studio> studio)
{
    if (studio)
        co_await studio->refresh();
}

// The refresh symbol as a plain button: no bezel.
class RefreshButton : public QAbstractButton {
public:
    explicit RefreshButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QStringLiteral("Refresh"));
        setToolTip(QStringLiteral("Refresh"));
    }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Symbol::paint(painter, QRectF(3, 3, 12, 12), QStringLiteral("arrow.clockwise"), Theme::muted());
    }
};

QLabel* caption(const QString& text, int top)
{
    auto* label = new QLabel(text);
    label->setFont(Theme::sans(11, Theme::Weight::medium));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::muted().name()));
    label->setContentsMargins(10, top, 10, 0);
    return label;
}

} // namespace

SourcesPopover::SourcesPopover(Studio& studio, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_close(std::move(close))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 8);
    auto* title = new QLabel(QStringLiteral("What to record"));
    title->setFont(Theme::sans(13, Theme::Weight::medium));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::ink().name()));
    header->addWidget(title);
    header->addStretch();
    m_refresh = new RefreshButton(this);
    header->addWidget(m_refresh);
    layout->addLayout(header);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    m_list = new QWidget;
    m_list->setAutoFillBackground(true);
    m_list->setPalette(palette);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(8, 0, 8, 8);
    m_listLayout->setSpacing(2);
    m_listLayout->setAlignment(Qt::AlignTop);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette hair = divider->palette();
    hair.setColor(QPalette::Window, Theme::hair());
    divider->setPalette(hair);
    layout->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 6, 10, 6);
    auto* picker = new PillButton(PillKind::quiet, QStringLiteral("Choose with the system picker…"));
    picker->setAccessibilityLabel(QStringLiteral("Choose window or display"));
    m_picker = picker;
    footer->addWidget(m_picker);
    footer->addStretch();
    layout->addLayout(footer);

    connect(m_refresh, &QAbstractButton::clicked, this, [this] { spawn(&refreshSources, QPointer<Studio>(&m_studio)); });
    connect(m_picker, &QAbstractButton::clicked, this, &SourcesPopover::pick);
    connect(&m_studio, &Studio::sourcesChanged, this, &SourcesPopover::scheduleRebuild);
    connect(&m_studio, &Studio::selectionChanged, this, &SourcesPopover::scheduleRebuild);
    rebuild();
}

QList<QAbstractButton*> SourcesPopover::rows() const
{
    QList<QAbstractButton*> found;
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (auto* row = qobject_cast<QAbstractButton*>(m_listLayout->itemAt(i)->widget()))
            found << row;
    return found;
}

void SourcesPopover::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, &SourcesPopover::rebuild, Qt::QueuedConnection);
}

void SourcesPopover::rebuild()
{
    m_rebuildPending = false;
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<CaptureSource>& sources = m_studio.sources();
    if (sources.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("No windows listed"));
        empty->setFont(Theme::sans(12));
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::muted().name()));
        empty->setContentsMargins(8, 8, 8, 8);
        m_listLayout->addWidget(empty);
        empty->show();
        return;
    }
    const QList<CaptureSource> windows = StudioView::windows(sources);
    const QList<CaptureSource> displays = StudioView::displays(sources);
    const auto addRows = [this](const QList<CaptureSource>& list) {
        for (const CaptureSource& source : list) {
            const QString id = source.id;
            auto* row = new SourceRow(source, id == m_studio.selection());
            connect(row, &SourceRow::choose, this, [this, id] { choose(id); });
            m_listLayout->addWidget(row);
            row->show();
        }
    };
    if (!windows.isEmpty()) {
        m_listLayout->addWidget(caption(QStringLiteral("Windows"), 2));
        m_listLayout->itemAt(m_listLayout->count() - 1)->widget()->show();
        addRows(windows);
    }
    if (!displays.isEmpty()) {
        m_listLayout->addWidget(caption(QStringLiteral("Displays"), 10));
        m_listLayout->itemAt(m_listLayout->count() - 1)->widget()->show();
        addRows(displays);
    }
}

void SourcesPopover::choose(const QString& id)
{
    m_studio.setSelection(id);
    if (m_close)
        m_close();
}

void SourcesPopover::pick()
{
    if (m_close)
        m_close();
    m_studio.chooseSource();
}

} // namespace kavo
