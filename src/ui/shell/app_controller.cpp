/*
 * Opens, reuses and drops the single main window. open_main builds the window when none is held,
 * connects the loading dialog and the one-shot shown handler before anything shows it, then
 * bootstraps or shows it and selects a tab. sign_out empties both the window and the credentials,
 * so the next open_main builds anew from whatever set_credentials stored.
 */
#include "ui/shell/app_controller.h"

#include <utility>

#include <QTabWidget>

#include "config/app_logging.h"
#include "ui/loading_dialog.h"

namespace kavro::ui {

namespace {

auto& logger()
{
    static const auto l = config::get_logger("kavro");
    return *l;
}

}  // namespace

AppController::AppController(app::SharedCredentials creds, MainWindowViews views, QObject* parent)
    : QObject(parent)
    , m_creds(std::move(creds))
    , m_views(std::move(views))
{
}

AppController::~AppController() = default;

void AppController::open_main(const QString& tab_name, OnShown on_shown, LoadingDialog* loading_dialog)
{
    const bool first = !m_window;
    if (first) {
        logger().info("Constructing MainWindow\u2026");
        try {
            // If the constructor throws, m_window stays empty, so a later open_main tries the
            // construction again.
            m_window = std::make_unique<MainWindow>(m_creds, m_views);
        } catch (...) {
            config::log_exception(logger(), spdlog::level::err, "MainWindow construction crashed");
            if (loading_dialog != nullptr) {
                // A failure to close is swallowed so that the rethrow below still carries the
                // construction error.
                try {
                    loading_dialog->close();
                } catch (...) {
                }
            }
            throw;
        }
        logger().info("MainWindow constructed.");
    } else {
        logger().info("Reusing existing MainWindow ref.");
    }
    MainWindow* window = m_window.get();

    if (loading_dialog != nullptr) {
        window->attach_loading_dialog(loading_dialog);
    }

    if (on_shown) {
        // The handle sits in shared storage because the lambda has to exist before connect returns
        // the connection it will later cut.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(window, &MainWindow::shown, this, [connection, on_shown = std::move(on_shown)] {
            logger().info("on_shown handler firing");
            try {
                on_shown();
            } catch (...) {
                // Thrown on from here it would cut the window's show short; it is recorded as
                // any error nothing else caught.
                config::log_uncaught_exception();
            }
            // Reached even when on_shown threw, so a later show does not run it again.
            QObject::disconnect(*connection);
        });
    }

    if (first) {
        logger().info("Calling MainWindow.bootstrap()\u2026");
        window->bootstrap();
    } else {
        logger().info("Calling MainWindow.show()\u2026");
        window->show();
        logger().info("MainWindow.show() returned.");
    }

    // The first tab with a matching text wins; without a match the current tab stays.
    for (int i = 0; i < window->tabs->count(); ++i) {
        if (window->tabs->tabText(i) == tab_name) {
            window->tabs->setCurrentIndex(i);
            break;
        }
    }
}

void AppController::sign_out()
{
    if (m_window) {
        m_window->hide();
        // Ownership is given up first: m_window is null at once, and open_main can build a new
        // window while the old one still awaits deletion.
        m_window.release()->deleteLater();
    }
    m_creds.reset();
}

}  // namespace kavro::ui
