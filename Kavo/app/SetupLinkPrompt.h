#pragma once

#include <QObject>
#include <QMessageBox>
#include <QPointer>


namespace kavo {

class Studio;

// Asks the user before a setup link pairs this computer with a server it is not paired with:
// the link may come from any program. One question at a time; a newer link replaces it.
class SetupLinkPrompt : public QObject {
    Q_OBJECT
public:
    explicit SetupLinkPrompt(Studio& studio, QObject* parent = nullptr);
    ~SetupLinkPrompt() override;

    // The question while it is open.
    QMessageBox* box() const { return m_box; }

private:
    void ask(const QString& host);

    Studio& m_studio;
    QPointer<QMessageBox> m_box;
};

} // namespace kavo
