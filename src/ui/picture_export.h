#pragma once

#include <functional>

#include <QImage>
#include <QString>

class QWidget;

namespace kavro::ui {

// Asks where a picture goes: gets the proposed path, returns the chosen one or an empty
// string when the user cancels.
using PicturePathChooser = std::function<QString(QWidget* parent, const QString& proposed_path)>;

// A save dialog for PNG files, opened at the proposed path.
PicturePathChooser file_dialog_picture_chooser();

// The folder pictures are first proposed in: the user's pictures folder, else the home folder.
QString default_picture_folder();

// The widget as it is drawn now, at the device pixel ratio of its screen.
QImage widget_picture(QWidget* widget);

// Writes the picture of `widget` as PNG to `path` in one step (a failed write leaves an
// existing file as it was). Returns an empty string, or why the file could not be written.
QString save_widget_picture(QWidget* widget, const QString& path);

}  // namespace kavro::ui
