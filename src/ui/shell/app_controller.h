#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "app/shared_credentials.h"
#include "ui/main_window.h"

namespace kavro::ui {

class LoadingDialog;

// Holds the one main window of the run and opens it: built and bootstrapped on the first
// call, shown again on later ones. Its open_main is the launcher's open-main callback.
class AppController final : public QObject
{
    Q_OBJECT
public:
    using OnShown = std::function<void()>;

    AppController(app::SharedCredentials creds, MainWindowViews views, QObject* parent = nullptr);
    ~AppController() override;

    // Selects the view whose tab text is `tab_name` (none when no tab matches). `on_shown`
    // runs once, at the window's next show; the window takes `loading_dialog` over. A failed
    // construction is logged, closes the dialog and is thrown on.
    void open_main(const QString& tab_name, OnShown on_shown = {}, LoadingDialog* loading_dialog = nullptr);

    MainWindow* main_window() const { return m_window.get(); }

    // After a sign-out: the window goes (once control is back in the event loop, since a
    // dialog of its own may be what signed out) and the credentials with it.
    void sign_out();
    // The next open_main builds its window with these.
    void set_credentials(app::SharedCredentials creds) { m_creds = std::move(creds); }

private:
    app::SharedCredentials m_creds;
    MainWindowViews m_views;
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace kavro::ui
