#pragma once
// What the UI state programs (ui-states, ui-windows-states) share: how they fail, wait, speak
// to the test driving them and hold one state open for it.
#include "support/RunTask.h"

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QPalette>
#include <QSocketNotifier>
#include <QString>

#include <chrono>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace kavo::test {

class StateProgram {
public:
    StateProgram() = delete;

    // Leads every failure line; main sets it first.
    static inline QString name;

    // One line to the driving test on standard output.
    static void say(const QString& line)
    {
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    }

    // Ends the program at once, without tearing down work a state left running.
    [[noreturn]] static void fail(const QString& why)
    {
        std::fputs(qPrintable(name + QStringLiteral(": ") + why + QLatin1Char('\n')), stderr);
        std::fflush(stderr);
        ::_exit(1);
    }

    static void waitFor(const std::function<bool()>& condition, const QString& what,
                        std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        if (!spinUntil(condition, limit))
            fail(QStringLiteral("timed out waiting for ") + what);
    }

    // What a dark desktop theme hands a Qt application.
    static QPalette darkPalette()
    {
        QPalette palette;
        const QColor window(35, 38, 41), base(27, 30, 32), text(235, 235, 235);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Window, window);
            palette.setColor(group, QPalette::WindowText, text);
            palette.setColor(group, QPalette::Base, base);
            palette.setColor(group, QPalette::AlternateBase, window);
            palette.setColor(group, QPalette::Text, text);
            palette.setColor(group, QPalette::Button, window);
            palette.setColor(group, QPalette::ButtonText, text);
            palette.setColor(group, QPalette::Highlight, QColor(61, 174, 233));
            palette.setColor(group, QPalette::HighlightedText, Qt::black);
            palette.setColor(group, QPalette::ToolTipBase, base);
            palette.setColor(group, QPalette::ToolTipText, text);
            palette.setColor(group, QPalette::PlaceholderText, QColor(150, 150, 150));
        }
        return palette;
    }

    // Says "ready STATE" and keeps what is shown open until "quit" or the end of standard
    // input, then ends the program.
    [[noreturn]] static void holdUntilQuit(QApplication& app, const QString& state)
    {
        say(QStringLiteral("ready ") + state);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buffer[64];
            const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (read <= 0 || QByteArray(buffer, int(read)).contains("quit"))
                app.quit();
        });
        app.exec();
        ::_exit(0);
    }
};

} // namespace kavo::test
