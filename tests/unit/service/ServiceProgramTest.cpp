#include "support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QUrl>
#include <QCoro/QCoroNetworkReply>

#include <gtest/gtest.h>

namespace kavo::service::test {

namespace {
QCoro::Task<QJsonObject> fetch(QNetworkAccessManager& network, QUrl url, QByteArray body)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    std::unique_ptr<QNetworkReply> reply(body.isNull() ? network.get(request) : network.post(request, body));
    co_await reply.get();
    co_return QJsonDocument::fromJson(reply->readAll()).object();
}
} // namespace

// The program prints its origin once it listens, and its control interface and the web
// manifest answer on that origin.
TEST(ServiceProgram, PrintsItsOriginAndAnswersThere)
{
    QProcess program;
    program.start(QStringLiteral(KAVO_TEST_BINARY_DIR "/tests/service/kavo-service"),
                  {QStringLiteral("--latest-version"), QStringLiteral("1.2.3")});
    ASSERT_TRUE(kavo::test::spinUntil([&] { return program.canReadLine() || program.state() == QProcess::NotRunning; }))
        << "no origin on standard output";
    const QString origin = QString::fromUtf8(program.readLine()).trimmed();
    EXPECT_TRUE(origin.startsWith(QStringLiteral("http://127.0.0.1:"))) << origin.toStdString();

    QNetworkAccessManager network;
    const QJsonObject code = kavo::test::runTask(fetch(network, QUrl(origin + QStringLiteral("/control/pairing-code")), "{}"));
    EXPECT_FALSE(code.value(QStringLiteral("code")).toString().isEmpty());
    EXPECT_TRUE(code.value(QStringLiteral("setupLink")).toString().startsWith(QStringLiteral("kavo-mac://pair?server=")));
    const QJsonObject manifest = kavo::test::runTask(fetch(network, QUrl(origin + QStringLiteral("/downloads/mac.json")), {}));
    EXPECT_EQ(manifest.value(QStringLiteral("latest")).toObject().value(QStringLiteral("version")).toString(), QStringLiteral("1.2.3"));

    program.terminate();
    EXPECT_TRUE(kavo::test::spinUntil([&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_FALSE(program.readAllStandardError().contains(code.value(QStringLiteral("code")).toString().toUtf8()))
        << "codes are not written to the log";
}

} // namespace kavo::service::test
