#include "ui/picture_export.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

namespace kavro::ui {

PicturePathChooser file_dialog_picture_chooser()
{
    return [](QWidget* parent, const QString& proposed_path) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Save as picture"), proposed_path,
                                            QStringLiteral("PNG image (*.png)"));
    };
}

QString default_picture_folder()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists()) {
        return pictures;
    }
    return QDir::homePath();
}

QImage widget_picture(QWidget* widget)
{
    // grab() renders at the widget's device pixel ratio, so a HiDPI screen gets every pixel.
    return widget->grab().toImage();
}

QString save_widget_picture(QWidget* widget, const QString& path)
{
    const QImage picture = widget_picture(widget);
    if (picture.isNull()) {
        return QStringLiteral("The view could not be drawn.");
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        return QStringLiteral("The picture could not be encoded as PNG.");
    }
    // Unbuffered, so that a short write is seen here and not lost in a flush before commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return file.errorString();
    }
    if (file.write(png) != png.size()) {
        QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return QString();
}

}  // namespace kavro::ui
