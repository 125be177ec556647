#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace kavo {

class StatusMark;
class Studio;

// One sentence under the action card, after the state dot: while idle the first reason why
// sharing cannot start, otherwise the model's status. Selectable, wrapped, never markup.
class StatusLine : public QWidget {
    Q_OBJECT

public:
    explicit StatusLine(Studio& studio, QWidget* parent = nullptr);

    static constexpr int maximumWidth = 560;

    // The sentence for a state of the model.
    static QString text(const Studio& studio);

    // Reads the model into the widgets; never writes it.
    void sync();

    QLabel& label() const { return *m_text; }
    StatusMark& dot() const { return *m_dot; }

private:
    Studio& m_studio;
    StatusMark* m_dot = nullptr;
    QLabel* m_text = nullptr;
};

} // namespace kavo
