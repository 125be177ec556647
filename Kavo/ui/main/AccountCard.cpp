#include "Kavo/ui/main/AccountCard.h"

#include "Kavo/model/Studio.h"
#include "Kavo/ui/main/ElidedLabel.h"
#include "Kavo/ui/main/PaleField.h"
#include "Kavo/ui/main/PlainLabel.h"
#include "Kavo/ui/main/StatusMark.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Tooltip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace kavo {

namespace {

// Sets a field's text only when it differs, so the caret stays where the user put it.
void showText(PaleField& field, const QString& text)
{
    if (field.text() != text) {
        const QSignalBlocker blocker(&field);
        field.setText(text);
    }
}

} // namespace

AccountCard::Face AccountCard::face(bool connected, bool recording)
{
    if (recording)
        return {QStringLiteral("Recording"), Theme::recording(), Theme::recording()};
    if (connected)
        return {QStringLiteral("Connected"), Theme::ready(), Theme::ready()};
    return {QStringLiteral("Paired, not shared"), Theme::muted(), Theme::faint()};
}

QString AccountCard::hostOrRaw(const QString& server)
{
    const QUrl url(server, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return server;
}

AccountCard::AccountCard(Studio& studio, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
{
    setObjectName(QStringLiteral("accountCard"));
    auto* frame = new QVBoxLayout(this);
    // The fields keep room for their focus ring; it is taken off the card's side insets and
    // given back to the texts.
    frame->setContentsMargins(12 - PaleField::spill, 12, 12 - PaleField::spill, 12);
    m_faces = new QStackedWidget(this);
    frame->addWidget(m_faces);

    // The fields' focus-ring room is taken off the card's inner insets.
    m_form = new QWidget(m_faces);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10 - 2 * PaleField::spill);
    auto* title = PlainLabel::make(QStringLiteral("Pair this computer"), Theme::sans(13, Theme::Weight::medium), Theme::ink(), m_form);
    title->setContentsMargins(PaleField::spill, 0, PaleField::spill, 2 * PaleField::spill);
    form->addWidget(title);
    m_server = new PaleField(QStringLiteral("Server"), m_form);
    m_server->setObjectName(QStringLiteral("server"));
    form->addWidget(m_server);
    m_code = new PaleField(QStringLiteral("One-time code"), m_form);
    m_code->setObjectName(QStringLiteral("code"));
    m_code->setEchoMode(QLineEdit::Password);
    form->addWidget(m_code);
    auto* caption = PlainLabel::make(QStringLiteral("From your agent or Connections in the Kavo console"), Theme::sans(11),
                               Theme::muted(), m_form);
    caption->setWordWrap(true);
    caption->setContentsMargins(PaleField::spill, 2 * PaleField::spill, PaleField::spill, 0);
    caption->setToolTip(QStringLiteral("Ask your agent for desktop_recording_pair, or open Connections \u2192 Pair a computer in the console."));
    form->addWidget(caption);
    m_faces->addWidget(m_form);

    m_status = new QWidget(m_faces);
    auto* status = new QHBoxLayout(m_status);
    status->setContentsMargins(PaleField::spill, 0, PaleField::spill, 0);
    status->setSpacing(8);
    m_mark = new StatusMark(7, 20, m_status);
    status->addWidget(m_mark, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_title = new ElidedLabel({}, m_status);
    m_title->setObjectName(QStringLiteral("accountState"));
    m_title->setFont(Theme::sans(13, Theme::Weight::medium));
    m_host = new ElidedLabel({}, m_status);
    m_host->setObjectName(QStringLiteral("accountHost"));
    m_host->setFont(Theme::sans(11));
    m_host->setColor(Theme::muted());
    lines->addWidget(m_title);
    lines->addWidget(m_host);
    status->addLayout(lines, 1);
    m_faces->addWidget(m_status);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    // Writes come from the user only: textEdited is not emitted for setText.
    connect(m_server, &QLineEdit::textEdited, this, [this](const QString& text) { m_studio.setServer(text); });
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString& text) { m_studio.setCode(text); });

    sync();
}

bool AccountCard::showsForm() const
{
    return m_faces->currentWidget() == m_form;
}

QString AccountCard::stateTitle() const
{
    return m_title->text();
}

QString AccountCard::hostLine() const
{
    return m_host->text();
}

void AccountCard::sync()
{
    if (m_studio.paired()) {
        const Face now = face(m_studio.connected(), m_studio.recording());
        m_title->setText(now.title);
        m_mark->setColors(now.halo, now.dot);
        const QString host = hostOrRaw(m_studio.server());
        m_host->setText(host);
        m_host->setToolTip(Tooltip::plain(host));
        if (m_faces->currentWidget() != m_status) {
            // The card is as tall as the face it shows.
            m_form->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            // Focus in a field that goes away would otherwise be lost to nowhere.
            const bool hadFocus = m_form->isAncestorOf(focusWidget());
            m_faces->setCurrentWidget(m_status);
            if (hadFocus)
                focusNextChild();
        }
        return;
    }
    showText(*m_server, m_studio.server());
    showText(*m_code, m_studio.code());
    const bool editable = !m_studio.connected() && !m_studio.busy();
    m_server->setEnabled(editable);
    m_code->setEnabled(editable);
    if (m_faces->currentWidget() != m_form) {
        m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        m_form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        m_faces->setCurrentWidget(m_form);
    }
}

void AccountCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::window());
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
}

} // namespace kavo
