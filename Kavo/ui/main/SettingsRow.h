#pragma once

#include <QWidget>

class QLabel;

namespace kavo {

// One row of a Settings card: the title over its detail, which wraps rather than being cut,
// and a trailing control.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& title, const QString& detail, QWidget* accessory, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    QString title() const;
    QString detail() const;
    QWidget* accessory() const { return m_accessory; }
    QLabel* detailLabel() const { return m_detail; }

private:
    QLabel* m_title;
    QLabel* m_detail;
    QWidget* m_accessory;
};

} // namespace kavo
