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

    // Opens a window whose client area is at rect (the window manager may move it; ask the
    // window list where it is) and gives its XID once it is painted.
    std::uint32_t open(const QString& name, const QRect& rect, const QColor& colour);
    void setColour(const QString& name, const QColor& colour);
    void animate(const QString& name);
    // Opens a pop-up menu overlapping the window's right edge; gives its XID and rectangle.
    std::pair<std::uint32_t, QRect> openMenu(const QString& name, const QColor& colour);
    void close(const QString& name);

private:
    void send(const QString& line);
    // The next answer line that starts with the prefix (others are skipped).
    QStringList await(const QString& prefix, int timeoutMs = 10000);

    QProcess m_process;
    QByteArray m_buffer;
};

} // namespace kavo::test
