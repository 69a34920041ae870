/*
 * Shows a small dialog while a browser sign-in is pending and hooks it into the options of a
 * sign-in flow. with_wait_window wraps two callbacks of those options: one builds and shows the
 * dialog when the wait begins, the other finishes and destroys it when the wait ends, and both
 * reach it through one shared slot. The dialog calls the flow's cancel function at most once, with
 * m_finished as the guard. The start-up functions hand options wrapped this way to
 * app::sign_in_at_startup.
 */
#include "ui/shell/sign_in_window.h"

#include <iostream>
#include <memory>
#include <utility>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/helpers.h"

namespace kavro::ui {

namespace {

// The address is several hundred characters without a blank; the link shows where it
// leads and keeps the whole of it as its target.
QString link_text(const QUrl& address)
{
    // The mark at the end stands for the query that was cut off: an address ending in
    // /auth?a=1&b=2 is shown ending in /auth?….
    return address.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded) + QStringLiteral("?\u2026");
}

// Whole minutes are given as minutes, anything else in seconds: 120000 ms reads "2 minutes", 90000
// ms "90 seconds", and 1500 ms is cut to "1 second".
QString wait_text(std::chrono::milliseconds wait)
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(wait).count();
    // duration_cast drops the remainder, so the comparison with the full wait is what keeps 90
    // seconds from reading "1 minute".
    if (minutes >= 1 && wait == std::chrono::minutes(minutes)) {
        return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

}  // namespace

SignInWaitWindow::SignInWaitWindow(const QUrl& address, std::function<void()> cancel, std::chrono::milliseconds wait,
                                   QWidget* parent)
    : QDialog(parent)
    , m_address(QString::fromStdString(auth::sign_in_address_text(address)))
    , m_cancel(std::move(cancel))
{
    setObjectName(QStringLiteral("SignInWaitWindow"));
    setWindowTitle(QStringLiteral("Project Kavro - Sign in with Google"));
    setMinimumWidth(460);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Waiting for you to sign in with Google in your browser\u2026"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    layout->addWidget(heading);

    auto* hint = new QLabel(
        QStringLiteral("If no browser tab opened, open this sign-in address (Kavro waits up to %1):")
            .arg(wait_text(wait)),
        this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    address_label = new QLabel(this);
    address_label->setObjectName(QStringLiteral("signInAddress"));
    address_label->setTextFormat(Qt::RichText);
    // The label is rich text, so both parts are escaped: a bare & between query parameters could
    // be read as the start of an entity and change the link's target.
    address_label->setText(QStringLiteral("<a href=\"%1\" style=\"color: #B794F6;\">%2</a>")
                               .arg(m_address.toHtmlEscaped(), link_text(address).toHtmlEscaped()));
    address_label->setToolTip(m_address);
    // The link can be followed by mouse or keyboard; with external links on, QLabel opens it
    // itself instead of emitting linkActivated.
    address_label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    address_label->setOpenExternalLinks(true);
    layout->addWidget(address_label);

    auto* buttons = new QHBoxLayout();
    copy_button = new QPushButton(QStringLiteral("Copy sign-in address"), this);
    cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(copy_button);
    buttons->addStretch(1);
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);

    connect(copy_button, &QPushButton::clicked, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(m_address);
        }
    });
    connect(cancel_button, &QPushButton::clicked, this, &SignInWaitWindow::reject);
}

void SignInWaitWindow::finish()
{
    // The flag must be set before close(): closing a visible QDialog calls reject(), which would
    // otherwise cancel a wait that has already ended.
    m_finished = true;
    close();
}

void SignInWaitWindow::reject()
{
    // Setting the flag before the call means that a further dismissal only hides the dialog and
    // does not cancel again.
    if (!m_finished && m_cancel) {
        m_finished = true;
        m_cancel();
    }
    QDialog::reject();
}

auth::FlowOptions with_wait_window(auth::FlowOptions options)
{
    // A std::function must be copyable and both callbacks need the same window, so the unique_ptr
    // sits behind a shared_ptr. It is empty until a wait begins.
    auto window = std::make_shared<std::unique_ptr<SignInWaitWindow>>();
    const auto wait = options.redirect_wait;
    // The callbacks already in the options are copied out before they are overwritten, so that the
    // new ones can pass the events on to them.
    auto previous_waiting = options.on_waiting;
    auto previous_over = options.on_wait_over;
    options.on_waiting = [window, wait, previous_waiting](const QUrl& address, const std::function<void()>& cancel) {
        *window = std::make_unique<SignInWaitWindow>(address, cancel, wait);
        (*window)->show();
        center_on_screen(window->get());
        if (previous_waiting) {
            previous_waiting(address, cancel);
        }
    };
    options.on_wait_over = [window, previous_over] {
        // The slot is still empty if the wait ends without having shown a window; the earlier
        // callback runs in that case too.
        if (*window) {
            (*window)->finish();
            window->reset();
        }
        if (previous_over) {
            previous_over();
        }
    };
    return options;
}

app::StartupSignIn sign_in_at_startup_with_window()
{
    return sign_in_at_startup_with_window(app::startup_flow_options());
}

app::StartupSignIn sign_in_at_startup_with_window(const auth::FlowOptions& options)
{
    return app::sign_in_at_startup(with_wait_window(options));
}

auth::BrowserOpener desktop_browser_opener(std::function<bool(const QUrl&)> open)
{
    // The default is filled in before the lambda copies `open`, since calling an empty
    // std::function would throw.
    if (!open) {
        open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    return [open](const QUrl& url) {
        // A desktop without a browser still lets the user finish in a browser elsewhere.
        if (!open(url)) {
            auth::print_sign_in_address(url, std::cout);
        }
    };
}

}  // namespace kavro::ui
