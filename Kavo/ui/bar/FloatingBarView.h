#pragma once

#include "Kavo/ui/bar/BarScenes.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class QAbstractButton;
class QHBoxLayout;
class QLabel;

namespace kavo {

class BarChip;
class BarIconButton;
class BarPopup;
class BarSpinner;
class BarTimerCell;
class ElidedLabel;
class LayoutSlot;
class Studio;

// The bar's content, left to right: the drag handle, the mark, the account and source chips,
// the area of the current state (recording, uploading, connected, paired, not paired), and
// the library, settings and hide buttons. It reads the model on every change and calls its
// operations; it owns the two pop-overs.
class FloatingBarView : public QWidget {
    Q_OBJECT
public:
    enum class State { recording, uploading, connected, paired, notPaired };

    FloatingBarView(Studio& studio, BarScenes scenes, QStringList arguments, QWidget* parent = nullptr);
    ~FloatingBarView() override;

    // The selected source's name for the chip and the help texts.
    static QString sourceName(const Studio& studio);
    // Whether recording by hand is offered now.
    static bool canRecord(const Studio& studio);
    static State state(const Studio& studio);

    State shownState() const { return m_state; }
    bool accountOpen() const;
    bool sourcesOpen() const;

    BarChip& accountChip() const { return *m_accountChip; }
    BarChip& sourceChip() const { return *m_sourceChip; }
    BarTimerCell& timer() const { return *m_timer; }
    QAbstractButton& stopButton() const { return *m_stop; }
    ElidedLabel& uploadStatus() const { return *m_uploadStatus; }
    QAbstractButton& cancelButton() const { return *m_cancel; }
    QLabel& readyLabel() const { return *m_ready; }
    QAbstractButton& connectButton() const { return *m_connect; }
    BarIconButton& recordButton() const { return *m_record; }
    QAbstractButton& pairButton() const { return *m_pair; }
    BarIconButton& libraryButton() const { return *m_library; }
    BarIconButton& settingsButton() const { return *m_settings; }
    BarIconButton& hideButton() const { return *m_hide; }
    // Made on first use, as pop-ups of the bar's window.
    BarPopup& accountPopup();
    BarPopup& sourcesPopup();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Whether a share or a recording by hand may begin now: nothing running, a source chosen.
    static bool canStart(const Studio& studio);
    void sync();
    void appeared();

    Studio& m_studio;
    const BarScenes m_scenes;
    const QStringList m_arguments;
    State m_state = State::notPaired;
    QHBoxLayout* m_layout;
    BarChip* m_accountChip;
    BarChip* m_sourceChip;
    // The area of each state, by State.
    std::array<QWidget*, 5> m_areas;
    std::unique_ptr<LayoutSlot> m_stateSlot;
    BarTimerCell* m_timer;
    QAbstractButton* m_stop;
    BarSpinner* m_spinner;
    ElidedLabel* m_uploadStatus;
    QAbstractButton* m_cancel;
    QLabel* m_ready;
    QAbstractButton* m_connect;
    BarIconButton* m_record;
    QAbstractButton* m_pair;
    BarIconButton* m_library;
    BarIconButton* m_settings;
    BarIconButton* m_hide;
    BarPopup* m_accountPopup = nullptr;
    BarPopup* m_sourcesPopup = nullptr;
};

} // namespace kavo
