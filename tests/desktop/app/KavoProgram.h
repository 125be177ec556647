#pragma once

#include "Kavo/platform/AXElement.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace kavo {
class Accessibility;
}

namespace kavo::test {

// The real kavo program as a user starts it on the test desktop, with a home of its own (its
// settings and its library under ~/Movies/Kavo) that later launches of the same test share.
class KavoHome {
public:
    KavoHome();
    QString path() const { return m_home.path(); }
    QString library() const;
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_home;
};

class KavoProgram {
public:
    static QString executable();

    KavoProgram(const KavoHome& home, QStringList arguments);
    ~KavoProgram();

    bool waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(30));
    bool running() const { return m_process->state() != QProcess::NotRunning; }
    int exitCode() const { return m_process->exitCode(); }
    bool crashed() const { return m_process->exitStatus() != QProcess::NormalExit; }
    qint64 pid() const { return m_process->processId(); }
    void signal(int number);

    // Everything written so far (the event loop is turned to collect it).
    QByteArray standardOutput();
    QByteArray standardError();
    // Waits until standard error holds the text.
    bool waitForError(const QByteArray& text, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    void collect();

    std::unique_ptr<QProcess> m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// Runs kavo with the arguments to its end; the exit code, or -1 when it did not end in time.
struct KavoRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
KavoRun runKavo(const KavoHome& home, QStringList arguments, std::chrono::milliseconds limit = std::chrono::seconds(30));

// The output of a short command (xwininfo, xprop).
QString commandOutput(const QString& program, const QStringList& arguments);
// The X server's time now, as a launcher stamps a startup id with the time of the click that
// started it.
std::uint32_t xServerTime();
// The title of the window that has the focus now; empty when none has.
QString activeWindowName();
// The element below from (itself included) whose title or description is name.
std::optional<AXElement> namedElement(Accessibility& accessibility, const AXElement& from, const QString& name, int depth = 0);
// The application element of the process whose window has the focus now.
std::optional<AXElement> activeApplication(Accessibility& accessibility);

} // namespace kavo::test
