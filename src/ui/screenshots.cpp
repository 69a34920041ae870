/*
 * Builds the list of pictures to take, each entry holding a step that brings its window up, a
 * lookup of the widget to draw and, for the dialogs, a step that takes the window away again. The
 * launcher already exists and is only waited for, while each dialog is made by its factory when
 * its turn comes. Building the list shows nothing; that happens when an entry's prepare runs.
 */
#include "ui/screenshots.h"

#include <memory>

#include <QDialog>
#include <QPointer>

namespace kavro::ui {

namespace {

// A dialog the launcher would open, shown without its modal loop so the walk goes on.
ScreenshotShot dialog_shot(const QString& file_name, StartupWindow* launcher, StartupWindow::DialogFactory factory)
{
    // Shared by the three callbacks below, so that target and done reach the dialog prepare made.
    // The QPointer reads null once that dialog is destroyed.
    auto dialog = std::make_shared<QPointer<QDialog>>();
    ScreenshotShot shot;
    shot.file_name = file_name;
    shot.prepare = [launcher, factory = std::move(factory), dialog](std::function<void()> ready) {
        *dialog = factory ? factory(launcher) : nullptr;
        if (*dialog != nullptr) {
            (*dialog)->show();
        }
        ready();
    };
    shot.target = [dialog]() -> QWidget* { return dialog->data(); };
    shot.done = [dialog] {
        if (*dialog != nullptr) {
            (*dialog)->hide();
            (*dialog)->deleteLater();
        }
    };
    return shot;
}

}  // namespace

std::vector<ScreenshotShot> screenshot_shots(const ScreenshotWindows& windows)
{
    std::vector<ScreenshotShot> shots;
    StartupWindow* launcher = windows.launcher;

    ScreenshotShot launcher_shot;
    launcher_shot.file_name = QString::fromLatin1(SHOT_LAUNCHER);
    launcher_shot.prepare = [launcher](std::function<void()> ready) {
        when_ready(launcher, [launcher] { return launcher->isVisible(); }, std::move(ready));
    };
    launcher_shot.target = [launcher]() -> QWidget* { return launcher; };
    shots.push_back(std::move(launcher_shot));

    // The dialogs are taken while the launcher, their parent, is still up.
    shots.push_back(dialog_shot(QString::fromLatin1(SHOT_SETTINGS), launcher, windows.settings_dialog));
    shots.push_back(dialog_shot(QString::fromLatin1(SHOT_ABOUT), launcher, windows.about_dialog));
    return shots;
}

}  // namespace kavro::ui
