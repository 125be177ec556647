#pragma once

#include "Kavo/ui/main/StudioCard.h"

#include <QList>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kavo {

class AccountCard;
class IconButton;
class PillButton;
class SettingsLink;
class SourceRow;
class StudioView;

// The main window's sidebar card: the product mark, the account card, the sources under
// their captions with the refresh button, the button for the system's picker, and the
// footer with the Settings link and the version.
class StudioSidebar : public StudioCard {
    Q_OBJECT

public:
    static constexpr int width = 248;

    explicit StudioSidebar(StudioView& view, QWidget* parent = nullptr);

    // Reads the model into the widgets; never writes it.
    void sync();

    AccountCard& accountCard() const { return *m_account; }
    IconButton& refreshButton() const { return *m_refresh; }
    QScrollArea& sourceList() const { return *m_list; }
    PillButton& pickerButton() const { return *m_picker; }
    SettingsLink& settingsLink() const { return *m_settings; }
    QLabel& versionLabel() const { return *m_version; }
    QLabel& emptyNote() const { return *m_empty; }
    QLabel& windowsCaption() const { return *m_windowsCaption; }
    QLabel& displaysCaption() const { return *m_displaysCaption; }
    // The rows in list order: windows, then displays.
    QList<SourceRow*> rows() const;

private:
    void syncRows();

    StudioView& m_view;
    AccountCard* m_account = nullptr;
    IconButton* m_refresh = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_listContent = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_windowsCaption = nullptr;
    QLabel* m_displaysCaption = nullptr;
    QList<SourceRow*> m_windowRows;
    QList<SourceRow*> m_displayRows;
    PillButton* m_picker = nullptr;
    SettingsLink* m_settings = nullptr;
    QLabel* m_version = nullptr;
};

} // namespace kavo
