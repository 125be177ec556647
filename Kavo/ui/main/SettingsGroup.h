#pragma once

#include <QWidget>

class QVBoxLayout;

namespace kavo {

class SettingsRow;
class StudioCard;

// A titled card of Settings rows, the rows directly on top of each other.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroup(const QString& title, QWidget* parent = nullptr);

    void addRow(SettingsRow* row);

private:
    StudioCard* m_card;
    QVBoxLayout* m_rows;
};

} // namespace kavo
