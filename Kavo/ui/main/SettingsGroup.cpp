#include "Kavo/ui/main/SettingsGroup.h"

#include "Kavo/ui/main/SettingsRow.h"
#include "Kavo/ui/main/StudioCard.h"
#include "Kavo/ui/main/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kavo {


SettingsGroup::SettingsGroup(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_card(new StudioCard(this))
    , m_rows(new QVBoxLayout(m_card))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* caption = new QLabel(title, this);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(Theme::sans(12.5));
    caption->setContentsMargins(4, 0, 0, 0);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    caption->setPalette(palette);
    layout->addWidget(caption);
    m_rows->setContentsMargins(StudioCard::spill());
    m_rows->setSpacing(0);
    layout->addWidget(m_card);
}

void SettingsGroup::addRow(SettingsRow* row)
{
    m_rows->addWidget(row);
}

} // namespace kavo
