#include "Kavo/platform/UserDefaults.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavo {

// Values are checked both as written (the in-memory cache) and as read back from the file,
// where every scalar has become text.
TEST(UserDefaults, StrictTypesBeforeAndAfterTheFileRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("flag"), true);
        settings.setValue(QStringLiteral("count"), 42);
        settings.setValue(QStringLiteral("negative"), -7);
        settings.setValue(QStringLiteral("word"), QStringLiteral("hello"));
        settings.setValue(QStringLiteral("yes"), QStringLiteral("yes"));
        settings.setValue(QStringLiteral("number"), 1.5);
        settings.setValue(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
        settings.setValue(QStringLiteral("when"), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
        settings.sync();
    }
    QSettings reread(path, QSettings::IniFormat);
    QSettings fresh(dir.filePath(QStringLiteral("fresh.ini")), QSettings::IniFormat);
    fresh.setValue(QStringLiteral("flag"), true);
    fresh.setValue(QStringLiteral("count"), 42);

    for (QSettings* s : {&reread, &fresh}) {
        EXPECT_EQ(UserDefaults::boolValue(*s, QStringLiteral("flag")), true);
        EXPECT_EQ(UserDefaults::integerValue(*s, QStringLiteral("count")), 42);
        EXPECT_EQ(UserDefaults::boolValue(*s, QStringLiteral("count")), std::nullopt);
        EXPECT_EQ(UserDefaults::integerValue(*s, QStringLiteral("flag")), std::nullopt);
        EXPECT_EQ(UserDefaults::boolValue(*s, QStringLiteral("missing")), std::nullopt);
    }
    EXPECT_EQ(UserDefaults::integerValue(reread, QStringLiteral("negative")), -7);
    EXPECT_EQ(UserDefaults::stringValue(reread, QStringLiteral("word")), QStringLiteral("hello"));
    EXPECT_EQ(UserDefaults::boolValue(reread, QStringLiteral("yes")), std::nullopt);
    EXPECT_EQ(UserDefaults::integerValue(reread, QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(UserDefaults::integerValue(reread, QStringLiteral("word")), std::nullopt);
    EXPECT_EQ(UserDefaults::stringListValue(reread, QStringLiteral("list")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(UserDefaults::stringListValue(reread, QStringLiteral("word")), std::nullopt);
    EXPECT_EQ(UserDefaults::dateValue(reread, QStringLiteral("when")),
              QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(UserDefaults::dateValue(reread, QStringLiteral("word")), std::nullopt);
}

} // namespace kavo
