#pragma once

#include <chrono>
#include <functional>

#include <QDialog>
#include <QUrl>

#include "app/startup_sign_in.h"
#include "auth/oauth_flow.h"

class QLabel;
class QPushButton;

namespace kavro::ui {

// Shown while the browser sign-in waits for the browser: the address as a link, a button
// that copies it (for a browser on another screen or machine) and one that ends the wait.
class SignInWaitWindow final : public QDialog
{
    Q_OBJECT
public:
    SignInWaitWindow(const QUrl& address, std::function<void()> cancel, std::chrono::milliseconds wait,
                     QWidget* parent = nullptr);

    // Closes the window without cancelling: the wait is over already.
    void finish();

    QLabel* address_label = nullptr;
    QPushButton* copy_button = nullptr;
    QPushButton* cancel_button = nullptr;

protected:
    void reject() override;  // Cancel, Escape and the window's close button

private:
    QString m_address;  // fully encoded
    std::function<void()> m_cancel;
    bool m_finished = false;
};

// `options` with the wait window hooked in: shown once the browser is sent to the address,
// gone however the wait ends.
auth::FlowOptions with_wait_window(auth::FlowOptions options);

// The start-up sign-in of the application (app::sign_in_at_startup) with the wait window.
app::StartupSignIn sign_in_at_startup_with_window();
app::StartupSignIn sign_in_at_startup_with_window(const auth::FlowOptions& options);

// Opens the address in the desktop's browser (`open`, the desktop's URL opener unless given);
// where there is none, prints it for the user.
auth::BrowserOpener desktop_browser_opener(std::function<bool(const QUrl&)> open = {});

}  // namespace kavro::ui
