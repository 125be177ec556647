#pragma once

#include "Kavo/capture/LocalCapture.h"

#include <QColor>
#include <QLocale>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QGraphicsOpacityEffect;

namespace kavo {

class PillButton;
class Studio;

// One recording of the library: its thumbnail, date, state, duration and size, and the buttons
// Retry upload, Play, Show in the file manager and Delete. The buttons call the model; Delete
// only hands the recording on (the window asks before anything goes to the Trash).
class RecordingRow : public QWidget {
    Q_OBJECT
public:
    // The label and colour of a recording's stage.
    struct State {
        QString label;
        QColor colour;
        bool operator==(const State&) const = default;
    };

    static constexpr int thumbnailWidth = 66;
    static constexpr int thumbnailHeight = 42;

    RecordingRow(Studio& studio, LocalCapture item, std::function<void()> deleteAction, QWidget* parent = nullptr);

    static State state(const LocalCapture& item);
    // "—" without a duration, "59 s" under a minute, "2 min 5 s" from one.
    static QString durationText(std::optional<qint64> durationMs);
    // The duration, " · " and the pixel size: "2 min 5 s · 1440×900".
    static QString detailsText(const LocalCapture& item);
    // The date and time in the locale's abbreviated-month date and short time.
    static QString dateText(const QDateTime& createdAt, const QLocale& locale = QLocale());

    const LocalCapture& item() const { return m_item; }
    // The same recording, read again (its stage, duration or size changed).
    void setItem(LocalCapture item);
    bool hovering() const { return m_hovering; }
    // The row's fill follows the card's rounded corners at the top or bottom of its list.
    void setRoundedEnds(bool top, bool bottom);
    // Reads the model again.
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void requestThumbnail();
    void reveal();
    QRect thumbnailRect() const;

    Studio& m_studio;
    LocalCapture m_item;
    std::function<void()> m_delete;
    bool m_hovering = false;
    bool m_roundedTop = false;
    bool m_roundedBottom = false;
    QLabel* m_date;
    QLabel* m_state;
    QLabel* m_details;
    QWidget* m_buttons;
    QGraphicsOpacityEffect* m_buttonsOpacity;
    PillButton* m_retry;
    PillButton* m_play;
    PillButton* m_reveal;
    PillButton* m_deleteButton;
    // The model's thumbnail as drawn, made once per image at the screen's pixel ratio.
    qint64 m_thumbnailKey = 0;
    QPixmap m_thumbnail;
    // The model was asked for this recording's thumbnail since the row was last shown.
    bool m_thumbnailAsked = false;
};

} // namespace kavo
