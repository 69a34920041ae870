#include "ui/shell/app_identity.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "config/config.h"

// Resources compiled into a static library are registered by hand, from the global namespace.
static void register_kavro_resources() { Q_INIT_RESOURCE(kavro); }

namespace kavro::ui {

QIcon app_icon()
{
    register_kavro_resources();
    // Drawn here rather than through the SVG icon plugin, which a minimal Qt may lack.
    QSvgRenderer renderer(QString::fromLatin1(APP_ICON_RESOURCE));
    QIcon icon;
    if (!renderer.isValid()) {
        return icon;
    }
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void apply_app_identity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(APP_DISPLAY_NAME));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(config::APP_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DESKTOP_FILE_NAME));
    QApplication::setWindowIcon(app_icon());
}

}  // namespace kavro::ui
