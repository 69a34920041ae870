/*
 * Wraps event delivery in a catch-all, because Qt does not support exceptions passing through its
 * event loop.
 */
#include "ui/shell/application.h"

#include "config/app_logging.h"

namespace kavro::ui {

KavroApplication::KavroApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool KavroApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        config::log_uncaught_exception();
        // An event whose receiver threw counts as not handled.
        return false;
    }
}

}  // namespace kavro::ui
