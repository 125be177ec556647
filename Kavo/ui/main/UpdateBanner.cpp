#include "Kavo/ui/main/UpdateBanner.h"

#include "Kavo/model/Studio.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace kavo {


UpdateBanner::UpdateBanner(Studio& studio, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_text(new QLabel(this))
    , m_download(new PillButton(PillKind::quiet, tr("Download"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10 - m_download->spill().left());
    // The version may come from a service answer: shown as plain text, wrapped when long.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(Theme::sans(12));
    m_text->setObjectName(QStringLiteral("updateText"));
    m_download->setObjectName(QStringLiteral("download"));
    m_download->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_download, 0, Qt::AlignVCenter);
    connect(m_download, &QAbstractButton::clicked, this, [this] { m_studio.openDownloadPage(); });
    connect(&m_studio, &Studio::updateChanged, this, &UpdateBanner::sync);
    sync();
}

std::optional<UpdateBanner::Notice> UpdateBanner::notice(const UpdateDecision& decision)
{
    switch (decision.kind) {
    case UpdateDecision::Kind::available:
        return Notice{tr("Kavo %1 is available.").arg(decision.version), false};
    case UpdateDecision::Kind::required:
        return Notice{tr("Update to Kavo %1 to start new recordings. Current uploads continue.").arg(decision.version),
                      true};
    case UpdateDecision::Kind::none:
    case UpdateDecision::Kind::deferred:
        return std::nullopt;
    }
    return std::nullopt;
}

bool UpdateBanner::event(QEvent* event)
{
    // Shown only inside a window: a parentless widget that shows itself would be a window.
    if (event->type() == QEvent::ParentChange)
        sync();
    return QWidget::event(event);
}

void UpdateBanner::sync()
{
    const std::optional<Notice> shown = notice(m_studio.update());
    if (parentWidget() || !shown)
        setVisible(shown.has_value());
    if (!shown)
        return;
    m_text->setText(shown->text);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, shown->required ? Theme::danger() : Theme::ink());
    m_text->setPalette(palette);
}

UpdateBanner* UpdateBanner::place(StudioView& view)
{
    return new UpdateBanner(view.studio());
}

} // namespace kavo
