#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kavo {

class LayoutSlot;
class Studio;

// The bar's account pop-over: the pairing form while this computer is not paired, else the
// connection's state, host and what the agent may do. It follows paired live.
class AccountPopover : public QWidget {
    Q_OBJECT
public:
    // openSettings: the application's Settings window.
    AccountPopover(Studio& studio, std::function<void()> openSettings, QWidget* parent = nullptr);
    ~AccountPopover() override;

    // The host of the server text read strictly as a URL, else the text as typed.
    static QString hostLine(const QString& server);
    // The selected source's title before the first " — ", "the selected source" without one.
    static QString sourceName(const Studio& studio);

    QWidget& pairingForm() const { return *m_pairing; }
    QWidget& pairedForm() const { return *m_paired; }
    QLineEdit& serverField() const { return *m_server; }
    QLineEdit& codeField() const { return *m_code; }
    QAbstractButton& pairButton() const { return *m_pair; }
    QLabel& title() const { return *m_title; }
    QLabel& host() const { return *m_host; }
    QLabel& sentence() const { return *m_sentence; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void sync();
    void pair();
    void openConnections();

    Studio& m_studio;
    std::function<void()> m_openSettings;
    QVBoxLayout* m_layout;
    QWidget* m_pairing;
    QWidget* m_paired;
    std::unique_ptr<LayoutSlot> m_form;
    QLineEdit* m_server;
    QLineEdit* m_code;
    QAbstractButton* m_pair;
    QWidget* m_dot;
    QLabel* m_title;
    QLabel* m_host;
    QLabel* m_sentence;
};

} // namespace kavo
