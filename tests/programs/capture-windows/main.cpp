// Opens plain coloured windows and pop-up menus when told to, so that capture tests can check
// what a capture shows against colours they chose.
//
// Commands, one per line on standard input:
//   window <name> <x> <y> <width> <height> <#rrggbb>   a normal window filled with the colour
//   color <name> <#rrggbb>                             repaint it in another colour
//   animate <name>                                     change its colour on every frame (60 Hz)
//   menu <name> <#rrggbb>                              open a pop-up menu beside the window
//                                                      (the one closed before, when there is one)
//   unmenu <name>                                      close (unmap) the window's menu
//   move <name> <x> <y>                                move the window (client area origin)
//   minimize <name>                                    minimise (iconify) the window
//   close <name>                                       destroy the window
//   quit
// Answers on standard output: "ready <name> <xid> <x> <y> <width> <height>" once a window is
// painted (its client area as Qt places it), "menu <name>
// <xid> <x> <y> <width> <height>" once a menu is open, "closed <name>", "error <line>".

#include <QApplication>
#include <QColor>
#include <QMenu>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

void answer(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class ColourWindow : public QWidget {
public:
    ColourWindow(QString name, QColor colour) : m_name(std::move(name)), m_colour(colour)
    {
        setWindowTitle(m_name);
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_animation.setInterval(16);
        QObject::connect(&m_animation, &QTimer::timeout, this, [this] {
            m_colour = QColor::fromHsv((m_colour.hsvHue() + 7) % 360, 200, 220);
            repaint();
        });
    }

    void setColour(QColor colour)
    {
        m_colour = colour;
        repaint();
    }
    void animate() { m_animation.start(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour);
        if (!m_announced) {
            m_announced = true;
            // After this paint has reached the server.
            QTimer::singleShot(50, this, [this] {
                const QPoint origin = mapToGlobal(QPoint(0, 0));
                answer(QStringLiteral("ready %1 %2 %3 %4 %5 %6")
                           .arg(m_name)
                           .arg(winId())
                           .arg(origin.x())
                           .arg(origin.y())
                           .arg(width())
                           .arg(height()));
            });
        }
    }

private:
    QString m_name;
    QColor m_colour;
    QTimer m_animation;
    bool m_announced = false;
};

class Program {
public:
    Program() : m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_input, &QSocketNotifier::activated, [this] { readLine(); });
    }

private:
    void readLine()
    {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        m_pending += QString::fromUtf8(buffer, int(n));
        qsizetype end;
        while ((end = m_pending.indexOf(QLatin1Char('\n'))) >= 0) {
            const QString line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            if (!line.isEmpty() && !run(line.split(QLatin1Char(' '), Qt::SkipEmptyParts)))
                answer(QStringLiteral("error ") + line);
        }
    }

    bool run(const QStringList& words)
    {
        const QString& command = words[0];
        if (command == QLatin1String("quit")) {
            QApplication::quit();
            return true;
        }
        if (words.size() < 2)
            return false;
        const QString& name = words[1];
        if (command == QLatin1String("window") && words.size() == 7) {
            auto window = std::make_unique<ColourWindow>(name, QColor(words[6]));
            window->setGeometry(words[2].toInt(), words[3].toInt(), words[4].toInt(), words[5].toInt());
            window->show();
            m_windows[name] = std::move(window);
            return true;
        }
        auto found = m_windows.find(name);
        if (found == m_windows.end())
            return false;
        ColourWindow& window = *found->second;
        if (command == QLatin1String("color") && words.size() == 3) {
            window.setColour(QColor(words[2]));
            return true;
        }
        if (command == QLatin1String("animate")) {
            window.animate();
            return true;
        }
        if (command == QLatin1String("move") && words.size() == 4) {
            window.move(words[2].toInt(), words[3].toInt());
            return true;
        }
        if (command == QLatin1String("minimize")) {
            window.showMinimized();
            return true;
        }
        if (command == QLatin1String("menu") && words.size() == 3) {
            openMenu(window, name, QColor(words[2]));
            return true;
        }
        if (command == QLatin1String("unmenu")) {
            const auto menu = m_menus.find(name);
            if (menu == m_menus.end())
                return false;
            menu->second->hide();
            return true;
        }
        if (command == QLatin1String("close")) {
            m_menus.erase(name);
            m_windows.erase(found);
            QTimer::singleShot(50, [name] { answer(QStringLiteral("closed ") + name); });
            return true;
        }
        return false;
    }

    void openMenu(ColourWindow& window, const QString& name, QColor colour)
    {
        // A menu closed before opens again in the same X window, one the window list has
        // already seen unmapped.
        std::unique_ptr<QMenu>& menu = m_menus[name];
        if (!menu) {
            menu = std::make_unique<QMenu>();
            menu->addAction(QStringLiteral("Item"));
            menu->setFixedSize(160, 120);
        }
        menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: none; }").arg(colour.name()));
        // Beside the window: starting 20 px inside its right edge, so it overlaps and spills out.
        const QPoint at = window.mapToGlobal(QPoint(window.width() - 20, 20));
        menu->popup(at);
        QMenu* shown = menu.get();
        QTimer::singleShot(150, shown, [shown, name] {
            const QRect r = shown->geometry();
            answer(QStringLiteral("menu %1 %2 %3 %4 %5 %6")
                       .arg(name)
                       .arg(shown->winId())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height()));
        });
    }

    QSocketNotifier m_input;
    QString m_pending;
    std::map<QString, std::unique_ptr<ColourWindow>> m_windows;
    std::map<QString, std::unique_ptr<QMenu>> m_menus;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Program program;
    return app.exec();
}
