#include "Kavo/ui/main/StudioView.h"

#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/ui/main/MainPane.h"
#include "Kavo/ui/main/StudioSidebar.h"
#include "Kavo/ui/main/StudioSync.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

namespace kavo {

namespace {

const QString displayPrefix = QStringLiteral("display-");
const QString titleSeparator = QStringLiteral(" \u2014 ");

} // namespace

StudioView::StudioView(Studio& studio, WindowRouter* router, StudioPlaces places, QWidget* parent)
    : StudioGround(parent)
    , m_studio(studio)
    , m_router(router)
{
    setMinimumSize(920, 640);
    m_sync = new StudioSync(studio, [this] { sync(); }, this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The card's shadow needs room of its own, taken off the insets so the card sits 12 from
    // the window's edges.
    const QMargins spill = StudioCard::spill();
    auto* column = new QVBoxLayout;
    column->setContentsMargins(12 - spill.left(), 12 - spill.top(), 0, 12 - spill.bottom());
    m_sidebar = new StudioSidebar(*this);
    column->addWidget(m_sidebar);
    row->addLayout(column);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("mainScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control, never stopping on the pane itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    m_pane = new MainPane(*this);
    scroll->setWidget(m_pane);
    // The scroll area fills its widget by default; the ground shows through.
    m_pane->setAutoFillBackground(false);
    row->addWidget(scroll, 1);

    if (places.updateBanner)
        m_pane->setUpdateBanner(places.updateBanner(*this));
    if (places.previewStage)
        m_pane->setPreviewStage(places.previewStage(*this));
    if (places.library)
        m_pane->setLibrary(places.library(*this));

    syncNow();
}

StudioView::~StudioView()
{
    if (m_confirmation)
        m_confirmation->disconnect(this);
}

void StudioView::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT pageChanged(page);
    scheduleSync();
}

void StudioView::setDeleteCandidate(std::optional<LocalCapture> candidate)
{
    m_deleteCandidate = std::move(candidate);
    Q_EMIT deleteCandidateChanged();
    // The confirmation follows at once, so a cleared candidate never leaves it on screen.
    syncConfirmation();
    scheduleSync();
}

QString StudioView::sourceName() const
{
    return sourceName(m_studio.selectedSource());
}

bool StudioView::isDisplay(const CaptureSource& source)
{
    return source.id.startsWith(displayPrefix);
}

QString StudioView::sourceName(const std::optional<CaptureSource>& source)
{
    if (!source)
        return noSourceName;
    if (isDisplay(*source))
        return QStringLiteral("Display ") + source->id.mid(displayPrefix.size());
    return source->title.split(titleSeparator).first();
}

QList<CaptureSource> StudioView::windows(const QList<CaptureSource>& sources)
{
    QList<CaptureSource> result;
    for (const CaptureSource& source : sources)
        if (!isDisplay(source))
            result.append(source);
    return result;
}

QList<CaptureSource> StudioView::displays(const QList<CaptureSource>& sources)
{
    QList<CaptureSource> result;
    for (const CaptureSource& source : sources)
        if (isDisplay(source))
            result.append(source);
    return result;
}

void StudioView::onSync(QObject* context, std::function<void()> sync)
{
    m_parts.append({context, std::move(sync)});
    scheduleSync();
}

void StudioView::scheduleSync()
{
    m_sync->schedule();
}

void StudioView::syncNow()
{
    m_sync->syncNow();
}

void StudioView::sync()
{
    m_sidebar->sync();
    m_pane->sync();
    syncConfirmation();
    m_parts.removeIf([](const Part& part) { return !part.context; });
    // A part's sync may register or drop parts; run over a copy.
    const QList<Part> parts = m_parts;
    for (const Part& part : parts)
        if (part.context && part.sync)
            part.sync();
}

void StudioView::syncConfirmation()
{
    if (!m_deleteCandidate) {
        if (m_confirmation) {
            QMessageBox* box = m_confirmation;
            m_confirmation.clear();
            box->disconnect(this);
            box->close();
            box->deleteLater();
        }
        return;
    }
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("trashConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Kavo"));
    box->setText(QStringLiteral("Move this recording to the Trash?"));
    box->setInformativeText(
        QStringLiteral("This may be the only copy on this computer. Recordings already in your Kavo library are not affected."));
    QPushButton* move = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    move->setObjectName(QStringLiteral("moveToTrash"));
    QPushButton* keep = box->addButton(QStringLiteral("Keep"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keep"));
    // The safe answer is the default and the Escape answer.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    connect(box, &QMessageBox::buttonClicked, this, [this, box, move](QAbstractButton* button) {
        confirmationFinished(box, button == move);
    });
    // Closed any other way (the window manager's close, Escape).
    connect(box, &QDialog::finished, this, [this, box] { confirmationFinished(box, false); });
    m_confirmation = box;
    box->open();
}

void StudioView::confirmationFinished(QMessageBox* box, bool move)
{
    if (box != m_confirmation)
        return;
    if (move && m_deleteCandidate)
        spawn(&Studio::deleteLocal, &m_studio, *m_deleteCandidate);
    setDeleteCandidate(std::nullopt);
}

} // namespace kavo
