#pragma once

#include <QWidget>

namespace kavo::fixture {

// A window of about `elements` accessible elements, for measuring how fast a whole window
// is read: rows of a label, a button, a check box and a text field inside one scroll area.
class CrowdedWindow : public QWidget {
    Q_OBJECT
public:
    CrowdedWindow(const QString& title, int elements);
};

} // namespace kavo::fixture
