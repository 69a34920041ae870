#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include "config/config.h"
#include "core/app_logging.h"
#include "api/startup_sign_in.h"
#include "auth/oauth_flow.h"
#include "data/data_manager.h"
#include "report/report.h"
#include "ui/about_dialog.h"
#include "ui/app_controller.h"
#include "ui/app_style.h"
#include "ui/application.h"
#include "ui/loading_dialog.h"
#include "ui/main_window_views.h"
#include "ui/settings_dialog.h"
#include "ui/startup_window.h"

namespace {

void print_usage()
{
    std::cout << "Usage: kavro [OPTION]\n"
                 "Analytics for your own YouTube channel.\n"
                 "\n"
                 "Options:\n"
                 "  --help     show this help and exit\n"
                 "  --version  print the version and exit\n"
                 "\n"
                 "Commands:\n"
                 "  report [--json | --text] [--as-of DATETIME]\n"
                 "             print everything the views compute from the local caches, without a window\n"
                 "\n"
                 "Without an option Kavro opens its launcher window.\n";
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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "Project Kavro " << kavro::config::APP_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            print_usage();
            return 0;
        }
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
    kavro::ui::apply_app_look(app);

    kavro::auth::set_default_browser_opener([](const QUrl& url) {
        // A desktop without a browser still lets the user finish in a browser elsewhere.
        if (!QDesktopServices::openUrl(url)) {
            std::cout << "Open this address in your browser to sign in:\n"
                      << url.toString().toStdString() << std::endl;
        }
    });
    const auto signed_in = kavro::api::sign_in_at_startup();
    if (!signed_in.credentials) {
        QMessageBox::critical(nullptr, QString::fromStdString(signed_in.box_title),
                              QString::fromStdString(signed_in.box_text));
        return 1;
    }

    kavro::data::purge_at_startup();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                     [logger] { logger->info("QApplication aboutToQuit (clean exit)"); });

    kavro::ui::AppController controller(std::make_shared<kavro::auth::Credentials>(*signed_in.credentials),
                                        kavro::ui::default_main_window_views());
    const auto open_main = [&controller](const QString& tab_name, const kavro::ui::StartupWindow::OnShown& on_shown,
                                         kavro::ui::LoadingDialog* dialog) {
        controller.open_main(tab_name, on_shown, dialog);
    };
    kavro::ui::StartupWindow launcher(open_main);
    launcher.set_settings_dialog_factory([](QWidget* parent) { return new kavro::ui::SettingsDialog(parent); });
    launcher.set_about_dialog_factory([](QWidget* parent) { return new kavro::ui::AboutDialog(parent); });
    launcher.show();
    return app.exec();
}
