// kavo-service: the agent-service stand-in as a program, for the demo and manual runs.
// Prints its origin on standard output once it listens; the control interface is under
// <origin>/control/ (README.md). One line per request goes to standard error: method, path
// and status, never a header or a body, so no token or code is shown.

#include "ServiceStandIn.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace kavo::service;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavo-service"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of the agent service"));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption hold(QStringLiteral("poll-hold-ms"), QStringLiteral("How long a poll is held."),
                                  QStringLiteral("ms"), QStringLiteral("25000"));
    const QCommandLineOption access(QStringLiteral("access-lifetime-ms"), QStringLiteral("Access token lifetime."),
                                    QStringLiteral("ms"), QStringLiteral("3600000"));
    const QCommandLineOption refresh(QStringLiteral("refresh-lifetime-ms"), QStringLiteral("Refresh token lifetime."),
                                     QStringLiteral("ms"), QStringLiteral("2592000000"));
    const QCommandLineOption latest(QStringLiteral("latest-version"), QStringLiteral("Latest app version."),
                                    QStringLiteral("version"), QStringLiteral("0.1.0"));
    const QCommandLineOption minimum(QStringLiteral("minimum-version"), QStringLiteral("Minimum app version."),
                                     QStringLiteral("version"));
    const QCommandLineOption captureMs(QStringLiteral("capture-ms"), QStringLiteral("Recording limit given to manual recordings."),
                                       QStringLiteral("ms"));
    const QCommandLineOption uploads(QStringLiteral("uploads"), QStringLiteral("Folder that receives completed uploads."),
                                     QStringLiteral("folder"));
    const QCommandLineOption pairingCode(QStringLiteral("pairing-code"),
                                         QStringLiteral("Issue a pairing code at start and print its setup link."));
    parser.addOptions({port, hold, access, refresh, latest, minimum, captureMs, uploads, pairingCode});
    parser.process(app);

    ServiceStandIn service;
    service.setPollHold(std::chrono::milliseconds(parser.value(hold).toLongLong()));
    service.setCredentialLifetimes(std::chrono::milliseconds(parser.value(access).toLongLong()),
                                   std::chrono::milliseconds(parser.value(refresh).toLongLong()));
    service.setVersions(parser.value(latest), parser.value(minimum));
    if (parser.isSet(captureMs))
        service.setRecordingLimit(parser.value(captureMs).toLongLong());
    if (parser.isSet(uploads))
        service.setUploadFolder(parser.value(uploads));
    if (!service.listen(quint16(parser.value(port).toUInt()))) {
        std::fprintf(stderr, "kavo-service: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
        return 1;
    }
    QObject::connect(&service, &ServiceStandIn::requestAnswered, [](const QByteArray& method, const QString& path, int status) {
        std::fprintf(stderr, "kavo-service: %s %s %d\n", method.constData(), qPrintable(path), status);
    });
    QObject::connect(&service, &ServiceStandIn::failureReported, [](const FailureReport& report) {
        std::fprintf(stderr, "kavo-service: failure report event=%s code=%s appVersion=%s\n", qPrintable(report.event),
                     qPrintable(report.code), qPrintable(report.appVersion));
    });
    QObject::connect(&service, &ServiceStandIn::uploadCompleted, [](const QString& captureId) {
        std::fprintf(stderr, "kavo-service: upload completed %s\n", qPrintable(captureId));
    });
    std::printf("%s\n", qPrintable(service.origin()));
    if (parser.isSet(pairingCode))
        std::printf("%s\n", qPrintable(service.issuePairingCode().setupLink));
    std::fflush(stdout);
    return app.exec();
}
