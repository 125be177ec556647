#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QVBoxLayout;

namespace kavo {

class Studio;

// The bar's list of what to record: the listed windows and displays, a refresh, and the
// source picker. Every choice ends the pop-over through close.
class SourcesPopover : public QWidget {
    Q_OBJECT
public:
    SourcesPopover(Studio& studio, std::function<void()> close, QWidget* parent = nullptr);

    QAbstractButton& refreshButton() const { return *m_refresh; }
    QAbstractButton& pickerButton() const { return *m_picker; }
    // The rows as they are now, windows first.
    QList<QAbstractButton*> rows() const;

private:
    // Queued and coalesced: a row is never deleted inside its own click.
    void scheduleRebuild();
    void rebuild();
    void choose(const QString& id);
    void pick();

    Studio& m_studio;
    std::function<void()> m_close;
    QAbstractButton* m_refresh;
    QAbstractButton* m_picker;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    bool m_rebuildPending = false;
};

} // namespace kavo
