#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    // Every test process gets its own per-user directory, so parallel ctest runs never
    // share files and nothing touches the developer's real data.
    QTemporaryDir home;
    if (std::getenv("KAVRO_TEST_KEEP_HOME") == nullptr) {
        ::setenv("PROJECT_KAVRO_HOME", home.path().toStdString().c_str(), 1);
    }
    // No bus unless a test starts its own: a refresh in a test must not pop notifications up on
    // the developer's desktop.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavro-tests-bus", 1);
    // Network jobs run local event loops, which need an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
