#pragma once

#include "Kavo/ui/main/PillLook.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QVariantAnimation;

namespace kavo {

// A button in one of the three looks. It paints its own title, so an "&" in it is a
// character and never a mnemonic. Space and Return press it; it draws the focus ring.
// The widget keeps PillLook::spill(kind) around its visible face, so layouts place the face
// with spill() taken off their spacing.
class PillButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PillButton(PillKind kind, QString title = {}, QWidget* parent = nullptr);

    PillKind kind() const { return m_kind; }
    const QString& title() const { return m_title; }
    // Also the accessible name unless an accessibility label was given.
    void setTitle(QString title);
    // The name assistive technology reads instead of the title.
    void setAccessibilityLabel(QString label);
    // The quiet look's label colour at rest (body by default; danger for destructive actions).
    void setQuietColor(QColor colour);
    // A symbol drawn before the title; empty for none.
    void setSymbol(QString name);
    QMargins spill() const { return PillLook::spill(m_kind); }
    // The look of the current state.
    PillLook look() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void pressChanged(bool pressed);

    PillKind m_kind;
    QString m_title;
    QString m_symbol;
    bool m_labelled = false;
    bool m_hovered = false;
    QColor m_quietColor;
    // The ink pill's eased press: 0 at rest, 1 fully pressed.
    qreal m_press = 0;
    QVariantAnimation* m_pressAnimation = nullptr;
};

} // namespace kavo
