#include "Kavo/ui/main/ReturnKey.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace kavo {

bool ReturnKey::clicks(QAbstractButton& button, QKeyEvent& event)
{
    if ((event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) || event.modifiers() != Qt::NoModifier)
        return false;
    if (button.isEnabled())
        button.click();
    event.accept();
    return true;
}

} // namespace kavo
