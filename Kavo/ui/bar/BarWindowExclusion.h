#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace kavo {

// Keeps the bar and every window that belongs to it (its pop-ups, tooltips, the context
// menus of its fields: any window whose parent chain leads to the bar) out of every capture.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void track(QWidget& window);
    void forget(QObject* window);

    QWidget& m_bar;
    bool m_sharing = false;
    QHash<QObject*, std::uint32_t> m_windows;
};

} // namespace kavo
