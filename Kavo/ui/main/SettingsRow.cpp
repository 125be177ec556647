#include "Kavo/ui/main/SettingsRow.h"

#include "Kavo/ui/main/PlainLabel.h"
#include "Kavo/ui/main/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavo {

SettingsRow::SettingsRow(const QString& title, const QString& detail, QWidget* accessory, QWidget* parent)
    : QWidget(parent)
    , m_title(PlainLabel::make(title, Theme::sans(13, Theme::Weight::medium), Theme::ink(), this))
    , m_detail(PlainLabel::make(detail, Theme::sans(11), Theme::muted(), this))
    , m_accessory(accessory)
{
    m_title->setObjectName(QStringLiteral("title"));
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(0);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(m_title);
    text->addWidget(m_detail);
    layout->addLayout(text, 1);
    layout->addSpacing(12);
    if (m_accessory) {
        m_accessory->setParent(this);
        layout->addWidget(m_accessory, 0, Qt::AlignVCenter);
    }
}

void SettingsRow::setTitle(const QString& title)
{
    m_title->setText(title);
}

void SettingsRow::setDetail(const QString& detail)
{
    m_detail->setText(detail);
}

QString SettingsRow::title() const
{
    return m_title->text();
}

QString SettingsRow::detail() const
{
    return m_detail->text();
}

} // namespace kavo
