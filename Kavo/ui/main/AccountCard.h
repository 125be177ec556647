#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace kavo {

class ElidedLabel;
class PaleField;
class StatusMark;
class Studio;

// The sidebar's account card. Unpaired: the pairing form, whose fields write the server and
// the one-time code into the model as typed. Paired: one line of state (recording, shared or
// only paired) with the service's host.
class AccountCard : public QWidget {
    Q_OBJECT

public:
    explicit AccountCard(Studio& studio, QWidget* parent = nullptr);

    struct Face {
        QString title;
        QColor halo;
        QColor dot;
        bool operator==(const Face&) const = default;
    };
    // The paired face's state, the first that holds: recording, connected, otherwise.
    static Face face(bool connected, bool recording);
    // The host of a server that parses as a URL with a host, else the text as stored.
    static QString hostOrRaw(const QString& server);

    // Reads the model into the widgets; never writes it.
    void sync();

    PaleField& serverField() const { return *m_server; }
    PaleField& codeField() const { return *m_code; }
    bool showsForm() const;
    QString stateTitle() const;
    QString hostLine() const;
    StatusMark& statusMark() const { return *m_mark; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Studio& m_studio;
    QStackedWidget* m_faces = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_status = nullptr;
    PaleField* m_server = nullptr;
    PaleField* m_code = nullptr;
    StatusMark* m_mark = nullptr;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_host = nullptr;
};

} // namespace kavo
