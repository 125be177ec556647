#pragma once

#include "HttpRequest.h"

#include <QObject>
#include <QString>

namespace kavo::service {

class HttpConnection;
class ServiceStandIn;

// The stand-in's control interface over HTTP, under /control/ on the service's own port,
// for manual runs and the demo (tests in process use ServiceStandIn directly). Requests and
// answers are JSON; the routes are listed in README.md.
class ServiceControl : public QObject {
    Q_OBJECT
public:
    explicit ServiceControl(ServiceStandIn& service);

    static bool handles(const QString& path);
    void handle(HttpConnection* connection, const HttpRequest& request);

private:
    void awaitReplies(HttpConnection* connection, const QString& commandId, int waitMs);

    ServiceStandIn& service_;
};

} // namespace kavo::service
