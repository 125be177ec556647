#pragma once

#include "support/FixtureWebServer.h"

#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace kavo {
class Accessibility;
class WindowServer;
} // namespace kavo

namespace kavo::test {

// A page of the web fixture (tests/fixture-web) open in a browser on the test desktop, with
// accessibility on, a fresh profile and the fixture's own loopback server; the browser and its
// helpers are stopped when the object goes.
class BrowserFixture {
public:
    enum class Browser { chromium, firefox };

    struct Options {
        Browser browser = Browser::chromium;
        QString page = QStringLiteral("index.html"); // with its query, if any
        QString title = QStringLiteral("Kavo Web Fixture"); // the page's title
        QRect geometry = QRect(40, 40, 1000, 760);
    };

    explicit BrowserFixture(Options options);
    ~BrowserFixture();
    BrowserFixture(const BrowserFixture&) = delete;
    BrowserFixture& operator=(const BrowserFixture&) = delete;

    static QString name(Browser browser);
    // The browser's program, empty when it is not installed.
    static QString program(Browser browser);

    // Starts the server and the browser, waits until the page reports it has loaded, its
    // window shows in the window list and the accessibility service sees the browser with a
    // window. False when it did not come up.
    bool start(Accessibility& accessibility, WindowServer& windows,
               std::chrono::milliseconds limit = std::chrono::seconds(90));

    // The process that owns the window (the one the accessibility bus knows).
    qint64 pid() const { return m_pid; }
    std::uint32_t window() const { return m_window; }
    FixtureWebServer& server() { return m_server; }

private:
    QStringList arguments() const;
    QProcessEnvironment environment() const;
    void stop();

    Options m_options;
    FixtureWebServer m_server;
    QTemporaryDir m_profile;
    QProcess m_process;
    qint64 m_pid = 0;
    std::uint32_t m_window = 0;
};

} // namespace kavo::test
