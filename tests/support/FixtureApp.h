#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kavo {
class Accessibility;
}

namespace kavo::test {

// The toolkits of the fixture programs. The web ones are pages in a browser, started otherwise.
enum class Toolkit { qt, gtk3, gtk4, chromium, firefox };
// "qt", "gtk3", ...: for test names and messages.
const char* toolkitName(Toolkit toolkit);

// A fixture program (tests/fixture-app, tests/fixture-gtk) as a test starts it: a child process whose
// report lines (see tests/fixture-app/FixtureReport.h) the test reads, killed when the
// object goes.
class FixtureApp {
public:
    struct Options {
        QString title = QStringLiteral("Kavo Fixture");
        QRect geometry = QRect(40, 40, 1000, 760);
        QString fullName = QStringLiteral("Ada Lovelace");
        int elements = 0;
        QString openMenu;
        Toolkit toolkit = Toolkit::qt;
    };

    explicit FixtureApp(Options options);
    FixtureApp() : FixtureApp(Options()) {}
    ~FixtureApp();
    FixtureApp(const FixtureApp&) = delete;
    FixtureApp& operator=(const FixtureApp&) = delete;

    // Starts the program and waits until its window is up and, when a service is given, until
    // the service sees the application with at least one window. False when it did not come up.
    bool start(Accessibility* accessibility = nullptr, std::chrono::milliseconds limit = std::chrono::seconds(20));

    qint64 pid() const { return m_process.processId(); }
    // The window number the fixture reported (its client window's XID).
    std::uint32_t window() const { return m_window; }

    // The report lines so far; mark() is their count, for waiting for what comes after.
    QStringList lines();
    int mark();
    // The first line from `since` on that starts with `prefix`, waiting up to `limit`.
    std::optional<QString> waitForLine(const QString& prefix, int since = 0,
                                       std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Sends a command line to the fixture ("open-menu File", "close-menus").
    void send(const QString& command);

    static QString programPath(Toolkit toolkit = Toolkit::qt);

private:
    void readAvailable();

    Options m_options;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    std::uint32_t m_window = 0;
};

} // namespace kavo::test
