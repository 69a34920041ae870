#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include "config/config.h"
#include "core/app_logging.h"
#include "data/data_manager.h"
#include "report/report.h"
#include "ui/app_style.h"
#include "ui/application.h"
#include "ui/loading_dialog.h"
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

    kavro::data::purge_at_startup();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                     [logger] { logger->info("QApplication aboutToQuit (clean exit)"); });

    const auto open_main = [logger](const QString& tab_name, const kavro::ui::StartupWindow::OnShown&,
                                    kavro::ui::LoadingDialog* dialog) {
        if (dialog != nullptr) {
            dialog->close();
        }
        logger->warn("The main window is not part of this build (requested view '{}')", tab_name.toStdString());
    };
    kavro::ui::StartupWindow launcher(open_main);
    launcher.show();
    return app.exec();
}
