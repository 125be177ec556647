#include "Kavo/ui/main/UpdateBanner.h"

#include "Kavo/model/Studio.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kavo {

namespace {

const QColor ink(34, 49, 59);
const QColor danger(145, 78, 70);

QFont sans(double size, QFont::Weight weight = QFont::Normal)
{
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

} // namespace

UpdateBanner::UpdateBanner(Studio& studio, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_text(new QLabel(this))
    , m_download(new QPushButton(tr("Download"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The version may come from a service answer: shown as plain text, wrapped when long.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(sans(12));
    m_text->setObjectName(QStringLiteral("updateText"));
    m_download->setObjectName(QStringLiteral("download"));
    m_download->setFlat(true);
    m_download->setFont(sans(12.5));
    m_download->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_download, 0, Qt::AlignVCenter);
    connect(m_download, &QPushButton::clicked, this, [this] { m_studio.openDownloadPage(); });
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
    palette.setColor(QPalette::WindowText, shown->required ? danger : ink);
    m_text->setPalette(palette);
}

} // namespace kavo
