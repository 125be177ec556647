#pragma once

#include <QAbstractButton>

namespace kavo {

// The sidebar footer's link to Settings: the gear and the word, in muted, no bezel.
class SettingsLink : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsLink(QWidget* parent = nullptr);

    static constexpr int spill = 3;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace kavo
