#pragma once

#include "FixtureOptions.h"

#include <QMainWindow>

class QMenu;

namespace kavo::fixture {

// The fixture's main window: one of every control kind the outline and the input driver
// handle, each reporting what happens to it (see FixtureReport.h for the line format).
class FixtureWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit FixtureWindow(const FixtureOptions& options);

    // Opens a menu of the menu bar, or a sub-menu inside one ("File/Open Recent"), as a user's
    // clicks would; false when there is no such menu.
    bool openMenu(const QString& path);
    void closeMenus();

private:
    QWidget* buildForm(const FixtureOptions& options);
    QWidget* buildCollections();
    void buildMenus();
    void watchMenu(QMenu* menu);
    QMenu* topMenu(const QString& title) const;
};

} // namespace kavo::fixture
