#include "support/BrowserFixture.h"

#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/WindowServer.h"
#include "support/RunTask.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace kavo::test {

namespace {

// A fresh Firefox profile that neither greets, updates, reports nor phones home.
constexpr const char* firefoxPreferences = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.firstrunSkipsHomepage", true);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("app.update.enabled", false);
user_pref("app.normandy.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("accessibility.force_disabled", -1);
)";

} // namespace

BrowserFixture::BrowserFixture(Options options) : m_options(std::move(options)) {}

BrowserFixture::~BrowserFixture() { stop(); }

QString BrowserFixture::name(Browser browser) { return browser == Browser::chromium ? QStringLiteral("Chromium") : QStringLiteral("Firefox"); }

QString BrowserFixture::program(Browser browser)
{
    return QStandardPaths::findExecutable(browser == Browser::chromium ? QStringLiteral("chromium")
                                                                       : QStringLiteral("firefox-esr"));
}

QStringList BrowserFixture::arguments() const
{
    const QRect& g = m_options.geometry;
    const QString url = m_server.url(m_options.page);
    if (m_options.browser == Browser::chromium) {
        QStringList arguments;
        // Chromium refuses to run as root inside its sandbox.
        if (geteuid() == 0)
            arguments << QStringLiteral("--no-sandbox");
        arguments << QStringLiteral("--disable-gpu") << QStringLiteral("--no-first-run")
                  << QStringLiteral("--no-default-browser-check") << QStringLiteral("--disable-background-networking")
                  << QStringLiteral("--disable-component-update") << QStringLiteral("--disable-sync")
                  << QStringLiteral("--password-store=basic") << QStringLiteral("--force-renderer-accessibility")
                  << QStringLiteral("--user-data-dir=") + m_profile.path()
                  << QStringLiteral("--window-position=%1,%2").arg(g.x()).arg(g.y())
                  << QStringLiteral("--window-size=%1,%2").arg(g.width()).arg(g.height()) << url;
        return arguments;
    }
    return {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"), m_profile.path(),
            QStringLiteral("--width"), QString::number(g.width()), QStringLiteral("--height"), QString::number(g.height()),
            url};
}

QProcessEnvironment BrowserFixture::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both browsers talk to the desktop's accessibility bus; Firefox only when told to.
    environment.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("0"));
    environment.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

bool BrowserFixture::start(Accessibility& accessibility, WindowServer& windows, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    const QString executable = program(m_options.browser);
    if (executable.isEmpty() || !m_profile.isValid() || !m_server.listen())
        return false;
    if (m_options.browser == Browser::firefox) {
        QFile preferences(m_profile.filePath(QStringLiteral("user.js")));
        if (!preferences.open(QIODevice::WriteOnly) || preferences.write(firefoxPreferences) < 0)
            return false;
    }
    m_process.setProgram(executable);
    m_process.setArguments(arguments());
    m_process.setProcessEnvironment(environment());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // A group of its own, so that the browser's helper processes go with it.
    m_process.setChildProcessModifier([] { setpgid(0, 0); });
    m_process.start();
    if (!m_process.waitForStarted(int(limit.count())))
        return false;

    const QString page = m_options.page.section(u'?', 0, 0);
    const auto remaining = [&] { return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)); };
    if (!m_server.waitForLine(QStringLiteral("ready ") + page, 0, remaining()))
        return false;

    const QString& title = m_options.title;
    const bool listed = spinUntil(
        [&] {
            for (const WindowInfo& window : windows.onScreenWindows()) {
                if (window.layer == 0 && window.ownerPID > 0
                    && (window.name == title || window.name.startsWith(title + QStringLiteral(" - "))
                        || window.name.startsWith(title + QStringLiteral(" \u2014 ")))) {
                    m_window = window.number;
                    m_pid = window.ownerPID;
                    return true;
                }
            }
            return false;
        },
        remaining());
    if (!listed)
        return false;
    return spinUntil(
        [&] {
            const auto found = accessibility.copyAttributeValue(accessibility.application(qint32(m_pid)),
                                                                QStringLiteral("AXWindows"));
            return found.ok() && found.value.elements() && !found.value.elements()->isEmpty();
        },
        remaining());
}

void BrowserFixture::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(m_process.processId());
    ::kill(-group, SIGTERM);
    if (!m_process.waitForFinished(10000)) {
        ::kill(-group, SIGKILL);
        m_process.waitForFinished(5000);
    }
    // Helpers that outlived the browser itself.
    ::kill(-group, SIGKILL);
}

} // namespace kavo::test
