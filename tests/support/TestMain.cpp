#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstring>

// Every test binary gets a QApplication so that coroutines, timers and widgets have an event
// loop. Listing the tests must not need a display, so no application is made for that.
int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();
    // Settings and data of a test run never touch the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KavoTests"));
    QCoreApplication::setApplicationName(QStringLiteral("KavoTests"));
    return RUN_ALL_TESTS();
}
