#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>

namespace kavo::test {

// The file manager's side of the session bus: remembers what it was asked to show.
class FileManagerStandIn final : public QDBusVirtualObject {
public:
    QStringList shown;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QStringLiteral("org.freedesktop.FileManager1")
            || message.member() != QStringLiteral("ShowItems"))
            return false;
        shown << message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
};

} // namespace kavo::test
