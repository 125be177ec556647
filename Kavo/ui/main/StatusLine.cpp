#include "Kavo/ui/main/StatusLine.h"

#include "Kavo/model/Studio.h"
#include "Kavo/ui/main/StatusMark.h"
#include "Kavo/ui/main/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavo {

QString StatusLine::text(const Studio& studio)
{
    if (!studio.connected() && !studio.recording()) {
        if (const std::optional<QString> blocker = studio.shareBlocker())
            return *blocker;
    }
    return studio.status();
}

StatusLine::StatusLine(Studio& studio, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
{
    setObjectName(QStringLiteral("statusLine"));
    setMaximumWidth(maximumWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, 6, 0, 0);
    m_dot = new StatusMark(7, 0, this);
    dotColumn->addWidget(m_dot);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("status"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(Theme::sans(13));
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QPalette colours = m_text->palette();
    colours.setColor(QPalette::WindowText, Theme::ink());
    m_text->setPalette(colours);
    row->addWidget(m_text, 1, Qt::AlignTop);
    sync();
}

void StatusLine::sync()
{
    const QColor dot = m_studio.recording() ? Theme::recording() : m_studio.connected() ? Theme::ready() : Theme::faint();
    m_dot->setColors(dot, dot);
    const QString sentence = text(m_studio);
    if (m_text->text() != sentence) {
        m_text->setText(sentence);
        m_text->setAccessibleName(sentence);
    }
}

} // namespace kavo
