#pragma once

#include "Kavo/model/UpdateDecision.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace kavo {

class PillButton;
class Studio;
class StudioView;

// The one-line notice of a newer version with its Download button. Hidden, taking no space,
// when there is no news; the main window places it.
class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    // What the banner says for a decision: its text, and whether it is in the danger colour.
    struct Notice {
        QString text;
        bool required = false;
        bool operator==(const Notice&) const = default;
    };

    explicit UpdateBanner(Studio& studio, QWidget* parent = nullptr);
    // The view in its place in a main window.
    static UpdateBanner* place(StudioView& view);

    static std::optional<Notice> notice(const UpdateDecision& decision);

    // Reads the model again.
    void sync();

protected:
    bool event(QEvent* event) override;

private:
    Studio& m_studio;
    QLabel* m_text;
    PillButton* m_download;
};

} // namespace kavo
