/*
 * Tells the user that the program already runs, on standard error and, where a screen is
 * available, in a message box. has_display judges this from the arguments, the environment and the
 * platform alone, because creating a QApplication where no display can be reached ends the
 * process.
 */
#include "ui/shell/single_instance.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QtGlobal>

namespace kavro::ui {

namespace {

// Compares the beginning only, so a platform name followed by options, such as "offscreen:size",
// matches as well.
bool headless_platform(const std::string& name)
{
    return name.rfind("offscreen", 0) == 0 || name.rfind("minimal", 0) == 0;
}

// A variable set to an empty string counts as not set.
bool env_is_set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool has_display(int argc, char** argv)
{
    // The loop stops one short of the end, so argv[i + 1] exists; a trailing -platform without a
    // value is passed over.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 && headless_platform(argv[i + 1])) {
            return false;
        }
    }
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr && headless_platform(platform)) {
        return false;
    }
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    return env_is_set("DISPLAY") || env_is_set("WAYLAND_DISPLAY");
#endif
}

void tell_already_running(const config::FolderLock& lock, int argc, char** argv, bool allow_box)
{
    const std::string message = config::already_running_message(lock);
    std::cerr << message << "\n";
    if (!allow_box || !has_display(argc, argv)) {
        return;
    }
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, QString::fromLatin1(ALREADY_RUNNING_TITLE),
                             QString::fromStdString(message) +
                                 QStringLiteral(".\n\nSwitch to the Kavro window that is already open."));
}

}  // namespace kavro::ui
