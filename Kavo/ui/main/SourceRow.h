#pragma once

#include "Kavo/platform/shared/CaptureSource.h"

#include <QAbstractButton>
#include <QString>

#include <utility>

namespace kavo {

// One selectable source of a list: its icon, its title above its subtitle, a check mark
// when selected. A click (or Space or Return) runs choose; Up and Down move to the row
// above or below. The title is painted, never read as markup or a mnemonic; the full title
// is the row's accessible name and (escaped) tooltip.
class SourceRow : public QAbstractButton {
    Q_OBJECT

public:
    SourceRow(CaptureSource source, bool selected, QWidget* parent = nullptr);

    // (title, subtitle) as the row shows them.
    static std::pair<QString, QString> parts(const CaptureSource& source);

    const CaptureSource& source() const { return m_source; }
    void setSource(CaptureSource source);
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    std::pair<QString, QString> parts() const { return parts(m_source); }

    // The row draws its focus ring inside its face, so rows sit as close as the list says.
    static constexpr int spill = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void choose();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void describe();

    CaptureSource m_source;
    bool m_selected;
    bool m_hovering = false;
};

} // namespace kavo
