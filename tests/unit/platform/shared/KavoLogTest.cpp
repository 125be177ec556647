#include "Kavo/platform/shared/KavoLog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace kavo {

TEST(KavoLog, CategoryIsTheAppIdStudioAndLogsInfo)
{
    EXPECT_STREQ(kavoLog().categoryName(), "dev.kavo.Kavo.studio");
    EXPECT_TRUE(kavoLog().isInfoEnabled());
    EXPECT_FALSE(kavoLog().isDebugEnabled());
}

// Without a journal socket the handler writes the category and message to standard error.
TEST(KavoLog, FallsBackToStandardErrorWithoutAJournal)
{
    if (QFile::exists(QStringLiteral("/run/systemd/journal/socket")))
        GTEST_SKIP() << "a journal is listening here";
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(dup2(capture.handle(), STDERR_FILENO), 0);
    installKavoLogHandler();
    qCInfo(kavoLog) << "status changed";
    std::fflush(stderr);
    qInstallMessageHandler(nullptr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    capture.seek(0);
    EXPECT_EQ(capture.readAll(), QByteArray("dev.kavo.Kavo.studio: status changed\n"));
}

} // namespace kavo
