#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace kavo {

// Keeps the bar and every window that belongs to it (its pop-ups, the context menus of its
// fields: any window whose parent chain leads to the bar; and its tooltips) out of every
// capture.
// Each is registered when it is about to be mapped for the first time and removed when its
// native window goes, since the X server hands freed window ids out again.
class BarWindowExclusion : public QObject {
    Q_OBJECT
public:
    explicit BarWindowExclusion(QWidget& bar);
    ~BarWindowExclusion() override;

    // The bar itself captured (true) or excluded again (false); its other windows stay out.
    void setSharing(bool sharing);
    bool sharing() const { return m_sharing; }

    bool belongsToBar(const QWidget* window) const;
    // The X window that is mapped for the widget now.
    static std::uint32_t nativeID(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void track(QWidget& window);
    // Registers the native windows made anew since they were registered.
    void recheck();
    // Its native window goes; the widget may get another.
    void release(QObject* window);
    // The widget itself goes.
    void forget(QObject* window);

    QWidget& m_bar;
    bool m_sharing = false;
    // While one of the bar's tooltips is being shown.
    bool m_showingTip = false;
    // The bar's windows and their registered native windows (0: none now).
    QHash<QObject*, std::uint32_t> m_windows;
};

} // namespace kavo
