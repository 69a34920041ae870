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

#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include "app/startup_sign_in.h"
#include "auth/oauth_flow.h"
#include "config/client_config.h"
#include "config/config.h"
#include "config/folder_lock.h"
#include "config/app_logging.h"
#include "data/data_manager.h"
#include "report/export_command.h"
#include "report/report.h"
#include "ui/about_dialog.h"
#include "ui/app_controller.h"
#include "ui/app_identity.h"
#include "ui/app_style.h"
#include "ui/application.h"
#include "app/demo_mode.h"
#include "ui/loading_dialog.h"
#include "ui/main_window_views.h"
#include "app/refresh_command.h"
#include "ui/screenshot_tour.h"
#include "ui/screenshots.h"
#include "ui/settings_dialog.h"
#include "ui/sign_in_window.h"
#include "ui/single_instance.h"
#include "ui/startup_window.h"

namespace app = kavro::app;

namespace {

// How a run of the application differs from the normal one.
struct AppOptions
{
    bool demo = false;                                    // --demo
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
                 "  refresh [--load-more]\n"
                 "             fetch and store everything as Refresh Now does (or the next page of videos,\n"
                 "             as Load more does) with the saved login, without a window; exit status 3\n"
                 "             without a saved login, 4 while a Kavro window runs for the same folder\n"
                 "  export --csv DIR\n"
                 "             write the cached videos, channel days and histories as CSV files into DIR\n"
                 "\n"
                 "Without an option Kavro opens its launcher window.\n";
}

// Our options; the rest (Qt's own, such as -platform) go on to the application object.
// Nothing when the options are unusable (the reason is printed).
std::optional<AppOptions> parse_options(int argc, char** argv)
{
    AppOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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

// The normal start and the demo share every step; the demo only swaps Google for the fake
// service before the sign-in, and the screenshot run walks the windows and exits.
int run_app(int argc, char** argv, const AppOptions& options)
{
    std::unique_ptr<app::DemoSession> demo;
    if (options.demo) {
        try {
            demo = std::make_unique<app::DemoSession>();
        } catch (const std::exception& e) {
            std::cerr << "Project Kavro cannot start the demo: " << e.what() << "\n";
            return 2;
        }
    }
    // Before the log is opened: two windows on one folder would lose history entries and
    // scramble the log's rotation.
    kavro::config::FolderLock folder_lock;
    switch (folder_lock.acquire()) {
    case kavro::config::FolderLock::Outcome::Acquired:
        break;
    case kavro::config::FolderLock::Outcome::HeldElsewhere:
        kavro::ui::tell_already_running(folder_lock, argc, argv, !options.screenshots_dir);
        return 0;
    case kavro::config::FolderLock::Outcome::Failed:
        std::cerr << "Project Kavro cannot start: " << folder_lock.failure() << "\n";
        return 1;
    }
    if (demo) {
        try {
            demo->claim_folder();
        } catch (const std::exception& e) {
            std::cerr << "Project Kavro cannot start the demo: " << e.what() << "\n";
            return 1;
        }
    }
    if (options.screenshots_dir && !env_is_set("QT_QPA_PLATFORM") && !env_is_set("DISPLAY") &&
        !env_is_set("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }

    std::shared_ptr<spdlog::logger> logger;
    try {
        logger = kavro::core::setup_logging();
    } catch (const std::exception& e) {
        std::cerr << "Project Kavro cannot start: logging could not be set up: " << e.what() << "\n";
        return 1;
    }
    logger->info("Project Kavro starting (Qt {})", qVersion());
    logger->info("Entering main()");

    kavro::ui::KavroApplication app(argc, argv);
    kavro::ui::apply_app_identity();
    kavro::ui::apply_app_look(app);

    if (demo) {
        try {
            // A little latency lets the progress of a refresh be seen; pictures need none.
            demo->start(options.screenshots_dir ? std::chrono::milliseconds(0) : std::chrono::milliseconds(40));
        } catch (const std::exception& e) {
            logger->error("The demo could not start: {}", e.what());
            std::cerr << "Project Kavro cannot start the demo: " << e.what() << "\n";
            return 1;
        }
        std::cerr << "Kavro demo: a made-up channel; this run's files are in " << demo->home().string() << "\n";
    } else {
        kavro::auth::set_default_browser_opener(kavro::ui::desktop_browser_opener());
    }

    const auto signed_in = kavro::ui::sign_in_at_startup_with_window();
    if (!signed_in.credentials) {
        if (options.screenshots_dir) {
            // Nobody is there to dismiss a box.
            std::cerr << signed_in.box_title << "\n" << signed_in.box_text << "\n";
        } else {
            QMessageBox::critical(nullptr, QString::fromStdString(signed_in.box_title),
                                  QString::fromStdString(signed_in.box_text));
        }
        if (demo) {
            demo->keep_files();
        }
        return 1;
    }

    kavro::data::purge_at_startup();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                     [logger] { logger->info("QApplication aboutToQuit (clean exit)"); });

    int status = 0;
    {
        kavro::ui::AppController controller(std::make_shared<kavro::auth::Credentials>(*signed_in.credentials),
                                            kavro::ui::default_main_window_views());
        const auto open_main = [&controller](const QString& tab_name, kavro::ui::StartupWindow::OnShown on_shown,
                                             kavro::ui::LoadingDialog* dialog) {
            controller.open_main(tab_name, std::move(on_shown), dialog);
        };
        const kavro::ui::StartupWindow::DialogFactory settings_factory = [](QWidget* parent) {
            return new kavro::ui::SettingsDialog(parent);
        };
        const kavro::ui::StartupWindow::DialogFactory about_factory = [](QWidget* parent) {
            return new kavro::ui::AboutDialog(parent);
        };
        kavro::ui::StartupWindow launcher(open_main);
        launcher.set_settings_dialog_factory(settings_factory);
        launcher.set_about_dialog_factory(about_factory);

        std::unique_ptr<kavro::ui::ScreenshotTour> tour;
        if (options.screenshots_dir) {
            kavro::ui::ScreenshotWindows windows;
            windows.launcher = &launcher;
            windows.settings_dialog = settings_factory;
            windows.about_dialog = about_factory;
            windows.main_window = [&controller] { return controller.main_window(); };
            tour = std::make_unique<kavro::ui::ScreenshotTour>(*options.screenshots_dir,
                                                               kavro::ui::screenshot_shots(windows));
            QObject::connect(tour.get(), &kavro::ui::ScreenshotTour::finished, &app, [&tour](int result) {
                if (result == 0) {
                    std::cout << "Screenshots written:\n";
                    for (const auto& path : tour->written()) {
                        std::cout << "  " << path.toStdString() << "\n";
                    }
                } else {
                    std::cerr << "Screenshots failed: " << tour->failure().toStdString() << "\n";
                }
                QCoreApplication::exit(result);
            });
        }

        launcher.show();
        if (tour) {
            tour->start();
        }
        status = app.exec();
    }
    if (demo) {
        if (status != 0) {
            demo->keep_files();
            std::cerr << "The demo's files (its log among them) are kept in " << demo->home().string() << "\n";
        }
        // The fake service stops while the application object still exists.
        demo.reset();
    }
    return status;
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
        return app::refresh_main(argc, argv);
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
    const auto options = parse_options(argc, argv);
    if (!options) {
        return 2;
    }
    return run_app(argc, argv, *options);
}
