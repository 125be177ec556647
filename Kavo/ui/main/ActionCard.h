#pragma once

#include <QString>
#include <QWidget>

namespace kavo {

class PillButton;
class Studio;
class StudioView;

// Where the user starts and ends everything. Idle: Share (titled after the selected source)
// and "Record now". Shared or recording: Stop. "Cancel upload" whenever an upload runs.
class ActionCard : public QWidget {
    Q_OBJECT

public:
    explicit ActionCard(StudioView& view, QWidget* parent = nullptr);

    // What the card shows for a state of the model.
    struct Button {
        QString title;
        bool shown = false;
        bool enabled = false;
        bool operator==(const Button&) const = default;
    };
    struct Plan {
        // true: Stop (and Cancel upload); false: Share and Record now.
        bool stopping = false;
        Button stop;
        Button cancel;
        Button share;
        Button record;
        bool operator==(const Plan&) const = default;
    };
    static Plan plan(const Studio& studio, const QString& sourceName);

    // How far the card reaches left of its first face: room for the pills' shadows.
    static int shadowRoom();

    // Reads the model into the widgets; never writes it.
    void sync();

    PillButton& stopButton() const { return *m_stop; }
    PillButton& cancelButton() const { return *m_cancel; }
    PillButton& shareButton() const { return *m_share; }
    PillButton& recordButton() const { return *m_record; }

private:
    StudioView& m_view;
    PillButton* m_stop = nullptr;
    PillButton* m_cancel = nullptr;
    PillButton* m_share = nullptr;
    PillButton* m_record = nullptr;
};

} // namespace kavo
