/*
 * Builds the launcher window and leads its buttons and keys to their actions. The open button ends
 * in open(), which signs in again first if the user has signed out, then shows a loading dialog
 * and hands it to m_open_main together with a callback that closes the launcher. Settings and
 * About go through run_dialog with factories set from outside. The window can serve again after a
 * sign-out, since signed_out() undoes the disabling of the open button.
 */
#include "ui/shell/startup_window.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/window_title.h"
#include "config/config.h"
#include "ui/helpers.h"
#include "ui/loading_dialog.h"
#include "ui/shortcuts.h"

namespace kavro::ui {

StartupWindow::StartupWindow(OpenMain open_main, QWidget* parent)
    : QWidget(parent)
    , m_open_main(std::move(open_main))
{
    setWindowTitle(app::window_title(QStringLiteral("Project Kavro - Launcher")));
    setMinimumSize(520, 360);
    resize(520, 380);

    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(QStringLiteral("Project Kavro"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(
        QStringLiteral("font-size: 34px; font-weight: 800; margin-top: 12px; background: transparent; border: none;"));
    layout->addWidget(title);

    auto* version = new QLabel(QStringLiteral("v") + QString::fromLatin1(config::APP_VERSION), this);
    version->setAlignment(Qt::AlignCenter);
    version->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55); background: transparent; border: none;"));
    layout->addWidget(version);

    layout->addSpacing(18);
    m_open_button = new QPushButton(QStringLiteral("Open Dashboard (Main App)"), this);
    layout->addWidget(m_open_button);
    layout->addSpacing(10);
    auto* settings = new QPushButton(QStringLiteral("Settings"), this);
    layout->addWidget(settings);
    auto* about = new QPushButton(QStringLiteral("About / Docs"), this);
    layout->addWidget(about);
    layout->addSpacing(10);
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    layout->addWidget(exit);

    connect(m_open_button, &QPushButton::clicked, this, [this] { open(QStringLiteral("Dashboard")); });
    connect(settings, &QPushButton::clicked, this, &StartupWindow::open_settings);
    connect(about, &QPushButton::clicked, this, &StartupWindow::open_about);
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    // Comes last because it needs the buttons to exist.
    install_keys(settings, exit);
}

void StartupWindow::install_keys(QPushButton* settings, QPushButton* exit)
{
    // A plain window has no default button of its own: Enter is bound to it here, and the
    // button starts with the focus so that it looks the default too.
    m_open_button->setDefault(true);
    m_open_button->setAutoDefault(true);
    m_open_button->setToolTip(with_keys(QStringLiteral("Open the Dashboard"), keys::open_default()));
    setFocusProxy(m_open_button);
    bind_keys(this, keys::open_default(), [this] {
        if (m_open_button->isEnabled()) {
            m_open_button->click();
        }
    });
    settings->setToolTip(with_keys(QStringLiteral("Settings"), {keys::settings()}));
    // The keys click the buttons instead of calling the slots, so a key press and a mouse click
    // take the same path.
    bind_keys(this, {keys::settings()}, [settings] { settings->click(); });
    exit->setToolTip(with_keys(QStringLiteral("Exit"), {keys::quit()}));
    bind_keys(this, {keys::quit()}, [exit] { exit->click(); });
}

void StartupWindow::set_settings_dialog_factory(DialogFactory factory) { m_settings_factory = std::move(factory); }

void StartupWindow::set_about_dialog_factory(DialogFactory factory) { m_about_factory = std::move(factory); }

void StartupWindow::set_sign_in(SignIn sign_in) { m_sign_in = std::move(sign_in); }

void StartupWindow::signed_out()
{
    m_signed_out = true;
    // The open() that brought up the main window left the button disabled; without this the user
    // could not sign in again from here.
    m_open_button->setEnabled(true);
    show();
    raise();
    activateWindow();
}

void StartupWindow::open(const QString& tab_name)
{
    // A double click must not build two main windows.
    m_open_button->setEnabled(false);
    // The sign-in comes before any loading. If there is no sign-in function or it returns false,
    // the button is enabled for another try and m_signed_out stays set, so that the next click
    // asks again.
    if (m_signed_out) {
        if (!m_sign_in || !m_sign_in()) {
            m_open_button->setEnabled(true);
            return;
        }
        m_signed_out = false;
    }
    if (!m_open_main) {
        return;
    }
    auto* dialog = new LoadingDialog(QStringLiteral("Loading Project Kavro…"), this);
    dialog->handle_progress(app::ProgressPayload(10, QStringLiteral("Opening main window…")));
    center_on_screen(dialog);
    dialog->show();
    // The callback may run after the launcher is gone. A QPointer turns null when its object is
    // deleted, where a captured `this` would dangle.
    QPointer<StartupWindow> self(this);
    m_open_main(
        tab_name,
        [self] {
            if (self) {
                self->close();
            }
        },
        dialog);
}

void StartupWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show centres the window, so when signed_out() brings it back it keeps the
    // place the user gave it.
    if (!m_centered) {
        m_centered = true;
        center_on_screen(this);
    }
}

void StartupWindow::open_settings() { run_dialog(m_settings_factory); }

void StartupWindow::open_about() { run_dialog(m_about_factory); }

void StartupWindow::run_dialog(const DialogFactory& factory)
{
    if (!factory) {
        return;
    }
    // exec() runs an event loop in which the dialog can be deleted, for instance along with its
    // parent. The QPointer is null then, and the delete below does nothing instead of freeing the
    // dialog twice.
    QPointer<QDialog> dialog = factory(this);
    if (dialog == nullptr) {
        return;
    }
    center_on_screen(dialog);
    dialog->exec();
    delete dialog.data();
}

}  // namespace kavro::ui
