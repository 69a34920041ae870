#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>

#include <fcntl.h>
#include <unistd.h>
#endif

#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <spdlog/spdlog.h>

#include "app/demo_mode.h"
#include "app/refresh_command.h"
#include "app/startup_sign_in.h"
#include "auth/oauth_flow.h"
#include "config/app_logging.h"
#include "config/client_config.h"
#include "config/config.h"
#include "config/folder_lock.h"
#include "report/export_command.h"
#include "report/report.h"
#include "store/cache_payload.h"
#include "store/data_manager.h"
#include "ui/about_dialog.h"
#include "ui/app_style.h"
#include "ui/loading_dialog.h"
#include "ui/main_window_views.h"
#include "ui/palette.h"
#include "ui/settings_dialog.h"
#include "ui/shell/app_controller.h"
#include "ui/shell/app_identity.h"
#include "ui/shell/application.h"
#include "ui/shell/screenshot_tour.h"
#include "ui/shell/screenshots.h"
#include "ui/shell/sign_in_window.h"
#include "ui/shell/single_instance.h"
#include "ui/shell/startup_window.h"

namespace app = kavro::app;

namespace {

// How a run of the application differs from the normal one.
struct AppOptions
{
    bool demo = false;                                     // --demo
    std::optional<std::filesystem::path> screenshots_dir;  // --screenshots DIR
};

void print_usage()
{
    std::cout << "Usage: kavro [OPTION]\n"
                 "Analytics for your own YouTube channel.\n"
                 "\n"
                 "Options:\n"
                 "  --demo              run against a made-up channel served on this machine; signs in\n"
                 "                      without a browser and never touches your own Kavro files\n"
                 "  --screenshots DIR   with --demo: write a PNG of every window to DIR once the data\n"
                 "                      are in, then exit\n"
                 "  --check-client      say which Google OAuth client a sign-in would use; exit status 1\n"
                 "                      when there is none (scripts/run.sh then starts the demo)\n"
                 "  --help              show this help and exit\n"
                 "  --version           print the version and exit\n"
                 "\n"
                 "Commands:\n"
                 "  report [--json | --text] [--as-of DATETIME]\n"
                 "             print everything the views compute from the local caches, without a window\n"
                 "  refresh [--load-more | --snapshot]\n"
                 "             fetch and store everything as Refresh Now does (or the next page of videos,\n"
                 "             as Load more does; or, with --snapshot, only the channel's totals and the\n"
                 "             newest uploads' statistics for the history) with the saved login, without\n"
                 "             a window; exit status 3 without a saved login, 4 while a Kavro window runs\n"
                 "             for the same folder\n"
                 "  export --csv DIR [--json DIR]\n"
                 "             write the cached videos, channel days and histories as CSV files into DIR\n"
                 "             (--json: the histories as JSON files, in the form earlier versions kept)\n"
                 "\n"
                 "Without an option Kavro opens its launcher window.\n";
}

constexpr const char* USAGE_LINE = "Usage: kavro [--demo [--screenshots DIR]] [--check-client] [--help] [--version]\n"
                                   "       kavro report|refresh|export [OPTION]...   (kavro --help tells more)\n";

// The options of Qt's application objects that Qt documents, which go on to them; the
// first group takes a value, as "-style fusion" or "-style=fusion". Qt reads "--name" as "-name".
constexpr const char* QT_OPTIONS_WITH_VALUE[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet",
};
constexpr const char* QT_FLAGS[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The name of a Qt option without its dashes, or nothing for anything else.
std::optional<std::string> qt_option_name(const std::string& arg)
{
    if (arg.size() < 2 || arg[0] != '-') {
        return std::nullopt;
    }
    const std::string name = arg.substr(arg.rfind("--", 0) == 0 ? 2 : 1);
    return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

// How many arguments from `i` are one Qt option (with its value); 0 when argv[i] is none.
int qt_option_length(int argc, char** argv, int i)
{
    const auto name = qt_option_name(argv[i]);
    if (!name) {
        return 0;
    }
    for (const char* flag : QT_FLAGS) {
        if (*name == flag) {
            return 1;
        }
    }
    if (name->rfind("qmljsdebugger=", 0) == 0) {
        return 1;
    }
    for (const char* option : QT_OPTIONS_WITH_VALUE) {
        const std::string with_value = std::string(option) + "=";
        if (name->rfind(with_value, 0) == 0 && name->size() > with_value.size()) {
            return 1;
        }
        if (*name == option) {
            return i + 1 < argc ? 2 : 0;
        }
    }
    return 0;
}

// Kavro's own options; the rest (Qt's own, such as -platform) go on to the application
// object. Nothing when the options are unusable (the reason and the usage are printed):
// a mistyped command from cron must not open the launcher and a browser sign-in.
std::optional<AppOptions> parse_options(int argc, char** argv)
{
    AppOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "--version" || arg == "--check-client") {
            continue;
        }
        if (const int length = qt_option_length(argc, argv, i); length > 0) {
            i += length - 1;
            continue;
        }
        if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--screenshots" || arg.starts_with("--screenshots=")) {
            std::string dir;
            if (arg == "--screenshots") {
                if (i + 1 >= argc) {
                    std::cerr << "kavro: --screenshots needs a folder\n";
                    return std::nullopt;
                }
                dir = argv[++i];
            } else {
                dir = arg.substr(std::strlen("--screenshots="));
            }
            if (dir.empty()) {
                std::cerr << "kavro: --screenshots needs a folder\n";
                return std::nullopt;
            }
            options.screenshots_dir = std::filesystem::absolute(dir);
        } else {
            std::cerr << "kavro: unknown argument '" << arg << "'\n" << USAGE_LINE;
            return std::nullopt;
        }
    }
    if (options.screenshots_dir && !options.demo) {
        // Pictures of a real channel are not something to write unasked.
        std::cerr << "kavro: --screenshots works with --demo only\n";
        return std::nullopt;
    }
    return options;
}

// Where the sign-in's OAuth client would come from; 0 when there is one, 1 when not.
int check_client()
{
    if (kavro::config::is_using_embedded_credentials()) {
        std::cout << "Google OAuth client: built into this binary\n";
        return 0;
    }
    if (const auto path = kavro::config::client_secret_path()) {
        std::cout << "Google OAuth client: " << path->string() << "\n";
        return 0;
    }
    std::cout << "No Google OAuth client configured. Looked in:\n";
    for (const auto& location : kavro::config::expected_client_secret_locations()) {
        std::cout << "  " << location << "\n";
    }
    return 1;
}

bool env_is_set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

constexpr const char* NO_DESKTOP_MESSAGE =
    "Kavro's windows need a desktop session; `kavro report`, `kavro refresh` and "
    "`kavro --demo --screenshots DIR` work without one";

bool platform_chosen(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const auto name = qt_option_name(argv[i]);
        if (name && (*name == "platform" || name->rfind("platform=", 0) == 0)) {
            return true;
        }
    }
    return env_is_set("QT_QPA_PLATFORM");
}

// Whether the windows have somewhere to appear. Qt without one ends the process with an
// abort, which looks like a crash to whoever started Kavro over SSH.
bool desktop_session_available(int argc, char** argv)
{
#if defined(_WIN32) || defined(__APPLE__)
    (void)argc;
    (void)argv;
    return true;
#else
    return platform_chosen(argc, argv) || env_is_set("DISPLAY") || env_is_set("WAYLAND_DISPLAY");
#endif
}

#ifndef _WIN32
int g_quit_pipe[2] = {-1, -1};

void on_quit_signal(int /*signal*/)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the byte and quits.
    [[maybe_unused]] const auto written = ::write(g_quit_pipe[1], &byte, 1);
}
#endif

// Ctrl+C, a hang-up or a plain kill end the application as closing its window does, so the
// lock is released and a demo's temporary folder removed instead of left behind.
void quit_on_signals(QCoreApplication& app)
{
#ifndef _WIN32
    if (::pipe(g_quit_pipe) != 0) {
        return;
    }
    ::fcntl(g_quit_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_quit_pipe[1], F_SETFD, FD_CLOEXEC);
    auto* notifier = new QSocketNotifier(g_quit_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_quit_pipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
#else
    (void)app;
#endif
}

// While the application object is made: a display that is named but cannot be reached (a
// stale DISPLAY over SSH) is Qt's fatal error, which would abort and leave a crash dump.
kavro::config::FolderLock* g_lock_during_start = nullptr;
QtMessageHandler g_handler_before_start = nullptr;

void start_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (g_handler_before_start != nullptr) {
            g_handler_before_start(type, context, message);
        }
        return;
    }
    if (const auto logger = spdlog::get("kavro")) {
        logger->error("Qt could not start: {}", message.toStdString());
        logger->flush();
    }
    std::cerr << NO_DESKTOP_MESSAGE << "\n";
    std::cerr.flush();
    if (g_lock_during_start != nullptr) {
        g_lock_during_start->release();
    }
    std::_Exit(1);
}

std::unique_ptr<kavro::ui::KavroApplication> make_application(int& argc, char** argv, kavro::config::FolderLock& lock)
{
    g_lock_during_start = &lock;
    g_handler_before_start = qInstallMessageHandler(start_message_handler);
    auto app = std::make_unique<kavro::ui::KavroApplication>(argc, argv);
    qInstallMessageHandler(g_handler_before_start);
    g_lock_during_start = nullptr;
    quit_on_signals(*app);
    return app;
}

// An exit status when a step ends the run; none when the run goes on.
using Outcome = std::optional<int>;

// Before the log is opened: two windows on one folder would lose history entries and
// scramble the log's rotation. `allow_box`: whether the running window may be told by a box.
Outcome lock_folder(kavro::config::FolderLock& folder_lock, int argc, char** argv, bool allow_box)
{
    switch (folder_lock.acquire()) {
    case kavro::config::FolderLock::Outcome::Acquired:
        return std::nullopt;
    case kavro::config::FolderLock::Outcome::HeldElsewhere:
        kavro::ui::tell_already_running(folder_lock, argc, argv, allow_box);
        return 0;
    case kavro::config::FolderLock::Outcome::Failed:
        std::cerr << "Project Kavro cannot start: " << folder_lock.failure() << "\n";
        return 1;
    }
    return std::nullopt;
}

// Nothing when the log could not be set up (the reason is printed).
std::shared_ptr<spdlog::logger> open_log()
{
    std::shared_ptr<spdlog::logger> logger;
    try {
        logger = kavro::config::setup_logging();
    } catch (const std::exception& e) {
        std::cerr << "Project Kavro cannot start: logging could not be set up: " << e.what() << "\n";
        return nullptr;
    }
    logger->info("Project Kavro starting (Qt {})", qVersion());
    logger->info("Entering main()");
    return logger;
}

void dress_application(kavro::ui::KavroApplication& app)
{
    kavro::ui::apply_app_identity();
    kavro::ui::apply_app_look(app);
}

// The saved login or a new sign-in; nothing when there is neither, and the user was told why
// (on stderr when `unattended`: nobody is there to dismiss a box).
std::optional<kavro::auth::Credentials> sign_in(bool unattended)
{
    auto signed_in = kavro::ui::sign_in_at_startup_with_window();
    if (signed_in.credentials) {
        return std::move(signed_in.credentials);
    }
    if (unattended) {
        std::cerr << signed_in.box_title << "\n" << signed_in.box_text << "\n";
    } else {
        QMessageBox::critical(nullptr, QString::fromStdString(signed_in.box_title),
                              QString::fromStdString(signed_in.box_text));
    }
    return std::nullopt;
}

// The tour of every window, written to `dir`; it ends the application with its result.
std::unique_ptr<kavro::ui::ScreenshotTour> make_screenshot_tour(const std::filesystem::path& dir,
                                                                kavro::ui::StartupWindow& launcher,
                                                                kavro::ui::AppController& controller,
                                                                const kavro::ui::StartupWindow::DialogFactory& settings,
                                                                const kavro::ui::StartupWindow::DialogFactory& about)
{
    kavro::ui::ScreenshotWindows windows;
    windows.launcher = &launcher;
    windows.settings_dialog = settings;
    windows.about_dialog = about;
    windows.main_window = [&controller] { return controller.main_window(); };
    auto tour = std::make_unique<kavro::ui::ScreenshotTour>(dir, kavro::ui::screenshot_shots(windows));
    kavro::ui::ScreenshotTour* shown = tour.get();
    QObject::connect(shown, &kavro::ui::ScreenshotTour::finished, qApp, [shown, dir](int result) {
        if (result == 0 && !kavro::ui::write_contrast_report(dir / "contrast.txt")) {
            std::cerr << "Screenshots failed: cannot write contrast.txt\n";
            result = 1;
        } else if (result == 0) {
            std::cout << "Screenshots written:\n";
            for (const auto& path : shown->written()) {
                std::cout << "  " << path.toStdString() << "\n";
            }
        } else {
            std::cerr << "Screenshots failed: " << shown->failure().toStdString() << "\n";
        }
        QCoreApplication::exit(result);
    });
    return tour;
}

// Signed in: the launcher and, through it, the main window, until the application quits;
// with `screenshots_dir`, the tour walks the windows meanwhile. The exit status.
int run_windows(kavro::ui::KavroApplication& app, const kavro::auth::Credentials& credentials,
                const std::shared_ptr<spdlog::logger>& logger,
                const std::optional<std::filesystem::path>& screenshots_dir)
{
    kavro::store::purge_at_startup();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                     [logger] { logger->info("QApplication aboutToQuit (clean exit)"); });

    // Settings' "Sign out", from the launcher or the main window, leads back to the launcher,
    // whose button then signs in anew; the views are built for the credentials of that sign-in.
    kavro::ui::StartupWindow* launcher_window = nullptr;
    kavro::ui::AppController* controller_slot = nullptr;
    const kavro::ui::StartupWindow::DialogFactory settings_factory = [&launcher_window,
                                                                      &controller_slot](QWidget* parent) {
        auto* dialog = new kavro::ui::SettingsDialog(parent);
        QObject::connect(dialog, &kavro::ui::SettingsDialog::signed_out, qApp, [&launcher_window, &controller_slot] {
            if (controller_slot != nullptr) {
                controller_slot->sign_out();
            }
            if (launcher_window != nullptr) {
                launcher_window->signed_out();
            }
        });
        return dialog;
    };
    auto views = kavro::ui::default_main_window_views();
    views.settings_dialog = settings_factory;
    kavro::ui::AppController controller(std::make_shared<kavro::auth::Credentials>(credentials), views);
    controller_slot = &controller;
    const auto open_main = [&controller](const QString& tab_name, kavro::ui::StartupWindow::OnShown on_shown,
                                         kavro::ui::LoadingDialog* dialog) {
        controller.open_main(tab_name, std::move(on_shown), dialog);
    };
    const kavro::ui::StartupWindow::DialogFactory about_factory = [](QWidget* parent) {
        return new kavro::ui::AboutDialog(parent);
    };
    kavro::ui::StartupWindow launcher(open_main);
    launcher_window = &launcher;
    launcher.set_settings_dialog_factory(settings_factory);
    launcher.set_about_dialog_factory(about_factory);
    launcher.set_sign_in([&controller] {
        auto signed_in = kavro::ui::sign_in_at_startup_with_window();
        if (!signed_in.credentials) {
            QMessageBox::critical(nullptr, QString::fromStdString(signed_in.box_title),
                                  QString::fromStdString(signed_in.box_text));
            return false;
        }
        controller.set_credentials(std::make_shared<kavro::auth::Credentials>(std::move(*signed_in.credentials)));
        return true;
    });

    std::unique_ptr<kavro::ui::ScreenshotTour> tour;
    if (screenshots_dir) {
        tour = make_screenshot_tour(*screenshots_dir, launcher, controller, settings_factory, about_factory);
    }
    launcher.show();
    if (tour) {
        tour->start();
    }
    return app.exec();
}

// The normal start: Google itself, the desktop's browser for a sign-in.
int run_normal_start(int argc, char** argv)
{
    if (!desktop_session_available(argc, argv)) {
        std::cerr << NO_DESKTOP_MESSAGE << "\n";
        return 1;
    }
    kavro::config::FolderLock folder_lock;
    if (const Outcome ended = lock_folder(folder_lock, argc, argv, true)) {
        return *ended;
    }
    const auto logger = open_log();
    if (!logger) {
        return 1;
    }
    const auto app = make_application(argc, argv, folder_lock);
    dress_application(*app);
    kavro::auth::set_default_browser_opener(kavro::ui::desktop_browser_opener());

    const auto credentials = sign_in(false);
    if (!credentials) {
        return 1;
    }
    return run_windows(*app, *credentials, logger, std::nullopt);
}

// The demo: the same steps with the fake service in place of Google, started before the
// sign-in; with `screenshots_dir`, the screenshot tour, which exits once the pictures are written.
int run_demo(int argc, char** argv, const std::optional<std::filesystem::path>& screenshots_dir)
{
    if (!screenshots_dir && !desktop_session_available(argc, argv)) {
        std::cerr << NO_DESKTOP_MESSAGE << "\n";
        return 1;
    }
    std::unique_ptr<kavro::app::DemoSession> demo;
    try {
        demo = std::make_unique<kavro::app::DemoSession>();
    } catch (const std::exception& e) {
        std::cerr << "Project Kavro cannot start the demo: " << e.what() << "\n";
        return 2;
    }
    kavro::config::FolderLock folder_lock;
    if (const Outcome ended = lock_folder(folder_lock, argc, argv, !screenshots_dir)) {
        return *ended;
    }
    try {
        demo->claim_folder();
    } catch (const std::exception& e) {
        std::cerr << "Project Kavro cannot start the demo: " << e.what() << "\n";
        return 1;
    }
    if (screenshots_dir && !env_is_set("QT_QPA_PLATFORM") && !env_is_set("DISPLAY") && !env_is_set("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    const auto logger = open_log();
    if (!logger) {
        return 1;
    }
    const auto app = make_application(argc, argv, folder_lock);
    dress_application(*app);
    try {
        // A little latency lets the progress of a refresh be seen; pictures need none.
        demo->start(screenshots_dir ? std::chrono::milliseconds(0) : std::chrono::milliseconds(40));
    } catch (const std::exception& e) {
        logger->error("The demo could not start: {}", e.what());
        std::cerr << "Project Kavro cannot start the demo: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "Kavro demo: a made-up channel; this run's files are in " << demo->home().string() << "\n";

    const auto credentials = sign_in(screenshots_dir.has_value());
    if (!credentials) {
        demo->keep_files();
        return 1;
    }
    const int status = run_windows(*app, *credentials, logger, screenshots_dir);
    if (status != 0) {
        demo->keep_files();
        std::cerr << "The demo's files (its log among them) are kept in " << demo->home().string() << "\n";
    }
    // Released before the temporary folder that holds the lock file goes, so the lock does
    // not look for a file that is gone; the fake service stops while the application object
    // still exists.
    folder_lock.release();
    demo.reset();
    return status;
}

int run_app(int argc, char** argv, const AppOptions& options)
{
    return options.demo ? run_demo(argc, argv, options.screenshots_dir) : run_normal_start(argc, argv);
}

}  // namespace

int main(int argc, char** argv)
{
    // The report and the options that need no display are answered before any logging or
    // application object exists, so they work on a headless machine and write no file.
    if (argc > 1 && std::strcmp(argv[1], "report") == 0) {
        std::vector<std::string> args(argv + 2, argv + argc);
        return kavro::report::run_report(args, std::cout, std::cerr);
    }
    if (argc > 1 && std::strcmp(argv[1], "export") == 0) {
        std::vector<std::string> args(argv + 2, argv + argc);
        return kavro::report::run_export(args, std::cout, std::cerr);
    }
    if (argc > 1 && std::strcmp(argv[1], "refresh") == 0) {
        return kavro::app::refresh_main(argc, argv);
    }
    const auto options = parse_options(argc, argv);
    if (!options) {
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "Project Kavro " << kavro::config::APP_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            print_usage();
            return 0;
        }
        if (std::strcmp(argv[i], "--check-client") == 0) {
            return check_client();
        }
    }
    return run_app(argc, argv, *options);
}
