#include "Kavo/platform/ApplicationID.h"

#include <gtest/gtest.h>

namespace kavo {

TEST(ApplicationID, DesktopFileThenClassThenExecutable)
{
    struct Case {
        const char* desktopFile;
        const char* wmClass;
        const char* executable;
        const char* id;
    };
    const Case cases[] = {
        {"org.gnome.TextEditor.desktop", "Gnome-text-editor", "gnome-text-editor", "org.gnome.TextEditor"},
        {"org.gnome.TextEditor", "Gnome-text-editor", "gnome-text-editor", "org.gnome.TextEditor"},
        {"", "Gnome-text-editor", "gnome-text-editor", "Gnome-text-editor"},
        {"", "", "gnome-text-editor", "gnome-text-editor"},
        {"", "  ", "xterm", "xterm"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationID::resolve(QString::fromUtf8(c.desktopFile), QString::fromUtf8(c.wmClass),
                                         QString::fromUtf8(c.executable)),
                  QString::fromUtf8(c.id))
            << c.desktopFile << " / " << c.wmClass << " / " << c.executable;
}

TEST(ApplicationID, SanitisedForPathsAndLogLines)
{
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("org.kde.konsole"), QStringLiteral("org.kde.konsole")},
        {QStringLiteral("My App"), QStringLiteral("My_App")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("_._.._etc_passwd")},
        {QStringLiteral(".."), QStringLiteral("_.")},
        {QStringLiteral("line\nbreak"), QStringLiteral("line_break")},
        {QStringLiteral("caf\u00e9"), QStringLiteral("caf_")},
        {QString(300, QLatin1Char('a')), QString(255, QLatin1Char('a'))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationID::sanitised(c.in), c.out) << c.in.toStdString();
}

} // namespace kavo
