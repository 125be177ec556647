#include "Kavo/ui/main/MainPane.h"

#include "Kavo/model/Studio.h"
#include "Kavo/ui/main/ActionCard.h"
#include "Kavo/ui/main/StatusLine.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavo {

namespace {

QWidget* place(const QString& name, QWidget* parent, QMargins margins = {})
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    widget->hide();
    return widget;
}

QWidget* content(QWidget* place)
{
    QLayoutItem* item = place->layout()->itemAt(0);
    return item ? item->widget() : nullptr;
}

} // namespace

QString MainPane::title(bool connected, bool recording)
{
    if (recording)
        return QStringLiteral("Recording");
    if (connected)
        return QStringLiteral("Shared with your agent until you stop");
    return QStringLiteral("Record a window");
}

MainPane::MainPane(StudioView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("mainPane"));
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    // The title's own 34 at the top is the column's. The action card reaches out by its
    // pills' shadow room; every other child is inset that much again, so all faces line up
    // at 32.
    const int room = ActionCard::shadowRoom();
    column->setContentsMargins(32 - room, 34, 32 - room, 0);
    column->setSpacing(22);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = Theme::sans(24);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    m_title->setFont(titleFont);
    m_title->setToolTip(titleTip);
    m_title->setContentsMargins(room, 0, room, 0);
    QPalette colours = m_title->palette();
    colours.setColor(QPalette::WindowText, Theme::ink());
    m_title->setPalette(colours);
    column->addWidget(m_title);

    m_banner = place(QStringLiteral("updateBannerPlace"), this, {room, 0, room, 0});
    column->addWidget(m_banner);
    m_stage = place(QStringLiteral("previewStagePlace"), this, {room, 0, room, 0});
    column->addWidget(m_stage);

    auto* block = new QVBoxLayout;
    block->setSpacing(12);
    m_card = new ActionCard(view, this);
    block->addWidget(m_card);
    m_status = new StatusLine(view.studio(), this);
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(room, 0, room, 0);
    statusRow->addWidget(m_status, 1);
    statusRow->addStretch(0);
    block->addLayout(statusRow);
    column->addLayout(block);

    m_library = place(QStringLiteral("libraryPlace"), this, {room, 0, room, 32});
    column->addWidget(m_library);
    column->addStretch(1);
    sync();
}

void MainPane::fill(QWidget* target, QWidget* widget)
{
    if (QWidget* old = content(target))
        delete old;
    if (widget) {
        target->layout()->addWidget(widget);
        // A view that hides itself (no update to announce) takes its place's spacing along.
        widget->installEventFilter(this);
    }
    sync();
}

bool MainPane::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        syncPlaces();
    return QWidget::eventFilter(watched, event);
}

void MainPane::syncPlaces()
{
    auto shows = [](QWidget* target) {
        QWidget* widget = content(target);
        return widget && !widget->isHidden();
    };
    m_banner->setVisible(shows(m_banner));
    m_stage->setVisible(shows(m_stage));
    m_library->setVisible(shows(m_library) && !m_view.studio().recent().isEmpty());
}

void MainPane::setUpdateBanner(QWidget* banner)
{
    fill(m_banner, banner);
}

void MainPane::setPreviewStage(QWidget* stage)
{
    fill(m_stage, stage);
}

void MainPane::setLibrary(QWidget* library)
{
    fill(m_library, library);
}

QWidget* MainPane::updateBanner() const
{
    return content(m_banner);
}

QWidget* MainPane::previewStage() const
{
    return content(m_stage);
}

QWidget* MainPane::library() const
{
    return content(m_library);
}

void MainPane::sync()
{
    const Studio& studio = m_view.studio();
    const QString title = MainPane::title(studio.connected(), studio.recording());
    if (m_title->text() != title)
        m_title->setText(title);
    m_card->sync();
    m_status->sync();
    syncPlaces();
}

} // namespace kavo
