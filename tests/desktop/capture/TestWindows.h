#pragma once

#include <QColor>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kavo::test {

// One running kavo_capture_windows process: opens coloured windows and menus on request and
// says when they are on screen.
class TestWindows {
public:
    TestWindows();
    ~TestWindows();

    qint64 pid() const { return m_process.processId(); }

    struct Window {
        std::uint32_t xid = 0;
        QRect geometry; // the client area where Qt says it is, global coordinates
    };
    // Opens a window of that client area and colour; gives it once it is painted.
    Window openWindow(const QString& name, const QRect& rect, const QColor& colour);
    // The same, giving only its XID.
    std::uint32_t open(const QString& name, const QRect& rect, const QColor& colour)
    {
        return openWindow(name, rect, colour).xid;
    }
    void setColour(const QString& name, const QColor& colour);
    void animate(const QString& name);
    // Opens a pop-up menu overlapping the window's right edge; gives its XID and rectangle.
    std::pair<std::uint32_t, QRect> openMenu(const QString& name, const QColor& colour);
    // Closes (unmaps) that menu; openMenu opens it again in the same X window.
    void closeMenu(const QString& name);
    void minimize(const QString& name);
    void close(const QString& name);

private:
    void send(const QString& line);
    // The next answer line that starts with the prefix (others are skipped).
    // Generous: a loaded machine can take seconds to start Qt and map a window.
    QStringList await(const QString& prefix, int timeoutMs = 30000);

    QProcess m_process;
    QByteArray m_buffer;
};

} // namespace kavo::test
