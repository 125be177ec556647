#include "Kavo/app/SetupLinkPrompt.h"

#include "Kavo/model/Studio.h"

#include <QMessageBox>
#include <QPushButton>

namespace kavo {

SetupLinkPrompt::SetupLinkPrompt(Studio& studio, QObject* parent) : QObject(parent), m_studio(studio)
{
    connect(&m_studio, &Studio::setupLinkNeedsConfirmation, this, &SetupLinkPrompt::ask);
}

SetupLinkPrompt::~SetupLinkPrompt()
{
    delete m_box.data();
}

void SetupLinkPrompt::ask(const QString& host)
{
    delete m_box.data();
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Kavo"),
                                QStringLiteral("Pair this computer with %1?").arg(host));
    box->setObjectName(QStringLiteral("setupLinkPrompt"));
    box->setInformativeText(QStringLiteral("Only pair with a server you trust: its agent can record what you share."));
    QPushButton* pair = box->addButton(QStringLiteral("Pair"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, pair] {
        if (box->clickedButton() == pair)
            m_studio.confirmSetupLink();
        else
            m_studio.declineSetupLink();
    });
    m_box = box;
    box->open();
    box->raise();
    box->activateWindow();
}

} // namespace kavo
