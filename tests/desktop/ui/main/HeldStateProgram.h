#pragma once
// One of the UI state programs holding one state open until the test is done with it, so a
// test can read that window from outside the process as an agent would.
#include "Kavo/platform/WindowServer.h"
#include "support/RunTask.h"

#include <QProcess>

#include <chrono>
#include <optional>

namespace kavo::test {

class HeldStateProgram {
public:
    // `program` is the program's file name under tests/programs; `state` what it holds open.
    HeldStateProgram(const char* program, const QString& state)
    {
        using namespace std::chrono_literals;
        m_process.setProgram(QStringLiteral(KAVO_TEST_BINARY_DIR "/tests/programs/") + QLatin1String(program));
        m_process.setArguments({QStringLiteral("--hold"), state});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        ready = spinUntil([&] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("ready " + state.toUtf8()) || m_process.state() == QProcess::NotRunning;
        }, 90s) && m_output.contains("ready");
    }
    ~HeldStateProgram()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    HeldStateProgram(const HeldStateProgram&) = delete;
    HeldStateProgram& operator=(const HeldStateProgram&) = delete;

    qint64 pid() const { return m_process.processId(); }

    // The program's on-screen window with this title, once it is mapped.
    std::optional<std::uint32_t> windowTitled(WindowServer& windows, const QString& title) const
    {
        for (const WindowInfo& window : windows.onScreenWindows())
            if (window.ownerPID == pid() && window.name == title)
                return window.number;
        return std::nullopt;
    }

    bool ready = false;

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace kavo::test
