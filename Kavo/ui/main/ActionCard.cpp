#include "Kavo/ui/main/ActionCard.h"

#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Tooltip.h"

#include <QHBoxLayout>

namespace kavo {

int ActionCard::shadowRoom()
{
    return PillLook::spill(PillKind::ink).left();
}

ActionCard::Plan ActionCard::plan(const Studio& studio, const QString& sourceName)
{
    Plan plan;
    plan.stopping = studio.connected() || studio.recording();
    // "Cancel upload" stays at hand through every upload, also one that outlives its
    // recording's connection (a recording by hand, a retried upload).
    plan.cancel = {QStringLiteral("Cancel upload"), studio.uploading(), true};
    if (plan.stopping) {
        plan.stop = {studio.manual() ? QStringLiteral("Stop and upload") : QStringLiteral("Stop sharing"), true, true};
        plan.share.title = QStringLiteral("Share ") + sourceName + QStringLiteral(" with my agent");
        plan.record.title = QStringLiteral("Record now");
        return plan;
    }
    // While a recording by hand finishes or an upload runs, a new share or recording would
    // be taken for the one being delivered.
    const bool blocked = studio.busy() || studio.updateRequired() || studio.selection().isEmpty() || studio.manual()
        || studio.uploading();
    plan.stop.title = QStringLiteral("Stop sharing");
    plan.share = {studio.busy() ? QStringLiteral("Connecting\u2026")
                                : QStringLiteral("Share ") + sourceName + QStringLiteral(" with my agent"),
                  true, !blocked && (studio.paired() || !studio.code().isEmpty())};
    plan.record = {QStringLiteral("Record now"), true, !blocked && studio.paired()};
    return plan;
}

ActionCard::ActionCard(StudioView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("actionCard"));
    auto* row = new QHBoxLayout(this);
    const QMargins inkSpill = PillLook::spill(PillKind::ink);
    const QMargins otherSpill = PillLook::spill(PillKind::glass);
    // The pills keep room for their shadows and rings: the pane places the card that much
    // further out (shadowRoom), so the faces sit 10 apart at the pane's inset.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(std::max(0, 10 - inkSpill.right() - otherSpill.left()));

    m_stop = new PillButton(PillKind::ink, QStringLiteral("Stop sharing"), this);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setAccessibilityLabel(QStringLiteral("Stop"));
    m_share = new PillButton(PillKind::ink, {}, this);
    m_share->setObjectName(QStringLiteral("share"));
    m_share->setAccessibilityLabel(QStringLiteral("Share selected source"));
    m_record = new PillButton(PillKind::glass, QStringLiteral("Record now"), this);
    m_record->setObjectName(QStringLiteral("recordNow"));
    m_record->setAccessibilityLabel(QStringLiteral("Record now"));
    m_record->setToolTip(QStringLiteral("Record it yourself with the same account and credits, then ask your agent to render it."));
    m_cancel = new PillButton(PillKind::quiet, QStringLiteral("Cancel upload"), this);
    m_cancel->setObjectName(QStringLiteral("cancelUpload"));
    m_cancel->setQuietColor(Theme::danger());
    row->addWidget(m_stop, 0, Qt::AlignVCenter);
    row->addWidget(m_share, 0, Qt::AlignVCenter);
    row->addWidget(m_record, 0, Qt::AlignVCenter);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addStretch(1);

    Studio& studio = view.studio();
    connect(m_stop, &QAbstractButton::clicked, this, [&studio] { spawn(&Studio::stop, &studio, std::optional<QString>()); });
    connect(m_cancel, &QAbstractButton::clicked, this, [&studio] { spawn(&Studio::cancelUpload, &studio); });
    connect(m_share, &QAbstractButton::clicked, this, [&studio] { spawn(&Studio::pair, &studio); });
    connect(m_record, &QAbstractButton::clicked, this, [&studio] { spawn(&Studio::recordNow, &studio); });
    sync();
}

void ActionCard::sync()
{
    const QString sourceName = m_view.sourceName();
    const Plan now = plan(m_view.studio(), sourceName);
    auto apply = [](PillButton& button, const Button& look) {
        button.setTitle(look.title);
        button.setEnabled(look.enabled);
        button.setVisible(look.shown);
    };
    apply(*m_stop, now.stop);
    apply(*m_share, now.share);
    apply(*m_record, now.record);
    apply(*m_cancel, now.cancel);
    m_share->setToolTip(Tooltip::plain(QStringLiteral("Lets your agent record ") + sourceName
                                       + QStringLiteral(" as many times as needed until you press Stop sharing. Each video is uploaded to Kavo when it stops.")));
}

} // namespace kavo
