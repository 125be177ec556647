#pragma once

#include <QAction>
#include <QDateTime>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace kavo {

class Studio;

// The tray's menu: the model's status, the running time and source of a recording, the
// floating bar, the library, the one Stop action and quitting. It keeps no state of its own:
// every item is read from the model when the model changes and before the menu shows.
class RecorderMenu : public QObject {
    Q_OBJECT
public:
    enum class Kind { status, time, source, showBar, openLibrary, stop, separator, quit };
    struct Item {
        Kind kind;
        QString text;
        bool enabled = false;
        bool operator==(const Item&) const = default;
    };

    // What the menu does beyond the model: open "main" in front (with the click's X
    // timestamp, 0 when unknown) and the application's one quit sequence.
    struct Actions {
        std::function<void()> openLibrary;
        std::function<void()> quit;
    };

    RecorderMenu(Studio& studio, Actions actions, QObject* parent = nullptr);
    ~RecorderMenu() override;

    // The items for the model as it is now, top to bottom. Texts are as the menu shows them
    // ("&" doubled, so that none becomes a mnemonic).
    static QList<Item> items(const Studio& studio, const QDateTime& now);
    // The running time "M:SS" of a recording whose first frame was written at started; 0:00
    // before that.
    static QString runningTime(const std::optional<QDateTime>& started, const QDateTime& now);

    QMenu& menu() { return m_menu; }
    // Reads the model into the items.
    void sync();

private:
    Studio& m_studio;
    Actions m_actions;
    QMenu m_menu;
    QTimer m_tick;
    QList<QAction*> m_actionsByKind;
};

} // namespace kavo
