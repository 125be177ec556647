// Proves that the test desktop stands: every later desktop test relies on these services.
#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QUuid>
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kavo {
namespace {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Waits for a keychain job without a nested event loop; true when it finished in time.
bool finishes(QKeychain::Job& job)
{
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&finished] { finished = true; });
    job.start();
    return test::spinUntil([&finished] { return finished; });
}

} // namespace

TEST(DesktopSmokeTest, XServerHasCaptureExtensionsAndWindowManager)
{
    int screenNumber = 0;
    XcbConnection connection(xcb_connect(nullptr, &screenNumber));
    ASSERT_EQ(xcb_connection_has_error(connection.get()), 0) << "no X server at DISPLAY=" << std::getenv("DISPLAY");

    const struct {
        const char* name;
        xcb_extension_t* id;
    } extensions[] = {
        {"Composite", &xcb_composite_id}, {"DAMAGE", &xcb_damage_id}, {"XFIXES", &xcb_xfixes_id},
        {"RANDR", &xcb_randr_id},         {"MIT-SHM", &xcb_shm_id},   {"XTEST", &xcb_test_id},
        {"X-Resource", &xcb_res_id},
    };
    for (const auto& extension : extensions) {
        const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection.get(), extension.id);
        EXPECT_TRUE(data && data->present) << extension.name << " is missing";
    }

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->width_in_pixels, 1920);
    EXPECT_EQ(screen->height_in_pixels, 1080);
    EXPECT_EQ(screen->root_depth, 24);

    // A window manager that follows EWMH names its check window on the root.
    const xcb_atom_t check = internAtom(connection.get(), "_NET_SUPPORTING_WM_CHECK");
    XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection.get(),
                               xcb_get_property(connection.get(), 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1),
                               nullptr),
        &std::free);
    ASSERT_TRUE(property);
    EXPECT_EQ(xcb_get_property_value_length(property.get()), int(sizeof(xcb_window_t))) << "no window manager runs";
}

TEST(DesktopSmokeTest, AccessibilityBusIsEnabledAndRegistryAnswers)
{
    QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                            QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
    const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
    ASSERT_TRUE(address.isValid()) << address.error().message().toStdString();

    QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusReply<QDBusVariant> enabled =
        properties.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
    ASSERT_TRUE(enabled.isValid()) << enabled.error().message().toStdString();
    EXPECT_TRUE(enabled.value().variant().toBool());

    const QString name = QStringLiteral("kavo-smoke-a11y");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address.value(), name);
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        QDBusInterface registry(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                                QStringLiteral("org.freedesktop.DBus.Peer"), bus);
        const QDBusReply<void> ping = registry.call(QStringLiteral("Ping"));
        EXPECT_TRUE(ping.isValid()) << ping.error().message().toStdString();
    }
    QDBusConnection::disconnectFromBus(name);
}

TEST(DesktopSmokeTest, KeyringStoresAndReturnsSecret)
{
    const QString service = QStringLiteral("dev.kavo.Kavo.DesktopSmokeTest");
    const QString account = QStringLiteral("smoke");
    const QString secret = QUuid::createUuid().toString(QUuid::WithoutBraces);

    QKeychain::WritePasswordJob write(service);
    write.setAutoDelete(false);
    write.setInsecureFallback(false);
    write.setKey(account);
    write.setTextData(secret);
    ASSERT_TRUE(finishes(write)) << "storing did not finish";
    ASSERT_EQ(write.error(), QKeychain::NoError) << write.errorString().toStdString();

    QKeychain::ReadPasswordJob read(service);
    read.setAutoDelete(false);
    read.setInsecureFallback(false);
    read.setKey(account);
    ASSERT_TRUE(finishes(read)) << "reading did not finish";
    ASSERT_EQ(read.error(), QKeychain::NoError) << read.errorString().toStdString();
    EXPECT_EQ(read.textData().toStdString(), secret.toStdString());
}

} // namespace kavo
