#pragma once

#include "Kavo/ui/main/StudioGround.h"

#include <functional>

class QAbstractButton;

namespace kavo {

class PillButton;
class SettingsRow;
class Studio;

// The Settings window: the pairing with a way out, the model's four settings as switches, the
// version with an update check, the support bundle and the demo window. It holds nothing of
// its own: every row reads the model again at each change, the switches write its settings and
// the buttons call its operations.
class SettingsView : public StudioGround {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 520;

    // openWindow opens a window by its identifier ("demo").
    SettingsView(Studio& studio, std::function<void(const QString&)> openWindow, QWidget* parent = nullptr);

    static QString accountTitle(bool paired, const QString& server);
    static QString accountDetail(bool paired);
    // The agent-control row's detail for the system's trust and the switch.
    static QString controlDetail(bool trusted, bool allowControl);

    // Reads the model again and fits the window's height to the rows.
    void sync();

    SettingsRow* accountRow() const { return m_account; }
    SettingsRow* controlRow() const { return m_control; }
    PillButton* disconnectButton() const { return m_disconnect; }
    // The switch of a row, by the row's title.
    QAbstractButton* switchNamed(const QString& title) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    Studio& m_studio;
    std::function<void(const QString&)> m_openWindow;
    SettingsRow* m_account;
    PillButton* m_disconnect;
    QAbstractButton* m_diagnostics;
    QAbstractButton* m_autoTrash;
    QAbstractButton* m_bar;
    QAbstractButton* m_allowControl;
    SettingsRow* m_control;
};

} // namespace kavo
