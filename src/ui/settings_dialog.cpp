/*
 * Builds the settings window from section cards and carries out what its buttons ask for, with the
 * wording of hints and messages kept in free functions that need no window. Questions, message
 * boxes, the file picker, program launches and the sign-out itself go through the hooks, which
 * must therefore be in place before a section is built. Page size and notification switches are
 * saved the moment they change, while the retention days only feed the purge button. Signing out
 * runs on a worker, and until it has finished the dialog refuses to close.
 */
#include "ui/settings_dialog.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStringDecoder>
#include <QUrl>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/window_title.h"
#include "app/workers.h"
#include "auth/auth_cache.h"
#include "base/json_io.h"
#include "base/number_format.h"
#include "base/path_text.h"
#include "config/app_logging.h"
#include "config/client_config.h"
#include "config/config.h"
#include "presenters/notification_events.h"
#include "store/data_manager.h"

namespace kavro::ui {

namespace {

// The ranges of the two spin boxes. QSpinBox pulls a value from outside to the nearest limit: a
// configured retention of 90 days is shown as 30, and 30 is then what the purge button works with.
inline constexpr int RETENTION_MIN_DAYS = 1;
inline constexpr int RETENTION_MAX_DAYS = 30;
inline constexpr int PAGE_SIZE_MIN = 1;
inline constexpr int PAGE_SIZE_MAX = 50;

QString to_qstring(const std::filesystem::path& path) { return base::path_to_qstring(path); }

const QString& section_style()
{
    // Built once and shared by the sections. The selectors go by object name, so the names set in
    // SettingsSection and add_hint must match them. QLabel is itself a QFrame: without
    // "#SettingsSection" the card's border and fill would apply to the labels inside it as well.
    static const QString style = QStringLiteral(
        "QFrame#SettingsSection { background: #161616; border: 1px solid #242424; border-radius: 12px; }"
        "QLabel#SectionTitle { font-size: 13px; font-weight: 700; color: rgba(255,255,255,0.92);"
        " background: transparent; border: none; }"
        "QLabel#SectionHint { color: rgba(255,255,255,0.55); background: transparent; border: none; }");
    return style;
}

// A message box whose text is shown as written: paths may hold characters that rich text
// would swallow.
QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Hands a file or folder to the system's own opener. On Windows Qt does it and `launch` is not
// used; elsewhere the path travels as one separate argument, so spaces in it need no quoting. An
// empty `launch` is tested first because calling an empty std::function throws.
void open_with_desktop(const QString& path, const LaunchFn& launch)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(launch);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#elif defined(Q_OS_MACOS)
    if (launch) {
        launch(QStringLiteral("open"), {path});
    }
#else
    if (launch) {
        launch(QStringLiteral("xdg-open"), {path});
    }
#endif
}

QWidget* spin_row(QWidget* parent, const QString& caption, QSpinBox* spin)
{
    auto* row = new QWidget(parent);
    // The row sits on its section's card, not on the window's background.
    row->setObjectName(QStringLiteral("SettingsRow"));
    row->setStyleSheet(QStringLiteral("QWidget#SettingsRow { background: transparent; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption, row);
    label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    // The buddy and the accessible name tie the caption to the number, so that a screen reader can
    // say what is being counted.
    label->setBuddy(spin);
    spin->setAccessibleName(caption);
    layout->addWidget(label);
    layout->addWidget(spin);
    layout->addStretch();
    return row;
}

QPushButton* make_button(QWidget* parent, const QString& text, const QString& tooltip = {})
{
    auto* button = new QPushButton(text, parent);
    if (!tooltip.isEmpty()) {
        button->setToolTip(tooltip);
    }
    return button;
}

}  // namespace

QString notifications_hint(bool notify_env)
{
    const QString what = QStringLiteral(
        "After each refresh, in this window or by kavro refresh from a timer, each new event is told once through "
        "the desktop's notifications; kavro report lists those of the last 7 days.");
    if (!notify_env) {
        return what + QStringLiteral(" PROJECT_KAVRO_NOTIFY=0 turns them all off for this run.");
    }
    return what + QStringLiteral(" PROJECT_KAVRO_NOTIFY=0 turns them all off for a run.");
}

QString account_hint(bool signed_in, const QString& auth_cache_path)
{
    return QStringLiteral("Cached login: ") +
           (signed_in ? QStringLiteral("present") : QStringLiteral("not signed in")) + QStringLiteral("\nLocation: ") +
           auth_cache_path;
}

// `revoked` is false both when sign_out() reports that Google was not reached or refused, and when
// the worker failed with an error; on_sign_out leads both cases here, so the text speaks of the
// log and not of one cause.
QString signed_out_message(bool revoked)
{
    return (revoked ? QStringLiteral("Google has revoked Kavro's access and the saved login is deleted.")
                    : QStringLiteral("The saved login is deleted. Google could not be told; kavro.log says why, "
                                     "and the access can be removed in your Google Account's settings.")) +
           QStringLiteral("\nThe launcher's button signs in again, with the account you pick.");
}

QString diagnostics_hint(const QString& log_path)
{
    return QStringLiteral("Project Kavro writes a rotating log to:\n  ") + log_path +
           QStringLiteral("\n\nIf the app misbehaves or crashes, open the log and share the last few hundred lines.");
}

QString client_secret_status_hint(const std::optional<std::filesystem::path>& client_secret)
{
    if (client_secret) {
        return QStringLiteral("Currently using: ") + to_qstring(*client_secret);
    }
    return QStringLiteral("Developer build: no embedded credentials and no client_secret.json found. "
                          "The app will not be able to sign in until you install one.");
}

QString client_secret_locations_hint(const std::vector<std::string>& locations)
{
    QString text = QStringLiteral("Project Kavro looks for the client secret in this order:");
    for (const auto& location : locations) {
        text += QStringLiteral("\n  ") + QString::fromStdString(location);
    }
    return text;
}

QString version_hint() { return QStringLiteral("Project Kavro v") + QString::fromLatin1(config::APP_VERSION); }

QString purge_report_message(int days, const store::PurgeReport& report)
{
    QString text = QStringLiteral("Purge complete (retention: ") +
                   QString::fromStdString(base::format_count(days, "day", "days")) + QStringLiteral(").\n");
    // Kept in a local because items() only refers to the object it is called on: before C++23,
    // looping over the items() of a temporary would read a destroyed object. Each value must be a
    // number, since get<long long>() throws on a string or a nested object.
    const auto counts = store::to_json(report);
    for (const auto& [key, value] : counts.items()) {
        text += QStringLiteral("\n• ") + QString::fromStdString(key) + QStringLiteral(": ") +
                QString::fromStdString(base::format_int(value.get<long long>()));
    }
    return text;
}

QString clear_message(int removed, const QString& folder)
{
    return QStringLiteral("Removed ") + QString::fromStdString(base::format_count(removed, "file", "files")) +
           QStringLiteral(" from ") + folder + QStringLiteral(".");
}

QString installed_message(const QString& destination)
{
    return QStringLiteral("Saved to:\n") + destination + QStringLiteral("\n\nRestart Project Kavro to use it.");
}

// Searches the text for both quoted keys instead of parsing it, so the keys may sit at any depth:
// {"installed": {"client_id": ..., "client_secret": ...}} passes. A false result does not forbid
// the file; it makes on_install_client_secret ask first.
bool looks_like_client_secret(const std::string& text)
{
    return text.find("\"client_id\"") != std::string::npos && text.find("\"client_secret\"") != std::string::npos;
}

// Deletes the files directly in `folder` and returns how many went. Subfolders and their contents
// stay. A folder that is missing or cannot be read gives 0, and a file that cannot be removed is
// passed over without being counted: three files, one of them locked, and one subfolder give 2.
int delete_files_in_folder(const std::filesystem::path& folder)
{
    int removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        return 0;
    }
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        // Separate from `ec`, which belongs to the walk itself: trouble with a single entry must
        // not look like a failed directory read and end the loop early.
        std::error_code entry_ec;
        // A link to a file counts as a file; removing it removes the link, never its target.
        if (!it->is_regular_file(entry_ec)) {
            continue;
        }
        if (std::filesystem::remove(it->path(), entry_ec)) {
            ++removed;
        }
        if (ec) {
            break;
        }
    }
    return removed;
}

// The hooks for normal use. The message boxes and the file picker block until the user has
// answered, which lets the handlers below use the answer as a plain return value. A replacement
// has to keep that, and choose_file has to return an empty string on cancel.
SettingsDialogHooks default_settings_dialog_hooks()
{
    SettingsDialogHooks hooks;
    // Yes alone counts as consent. No is the default button, and Escape or closing the box ends as
    // No too, so a stray key press neither signs out nor deletes anything.
    hooks.ask = [](QWidget* parent, const QString& title, const QString& text) {
        return run_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No) == QMessageBox::Yes;
    };
    hooks.inform = [](QWidget* parent, const QString& title, const QString& text) {
        run_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
    };
    hooks.critical = [](QWidget* parent, const QString& title, const QString& text) {
        run_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
    };
    hooks.choose_file = [](QWidget* parent, const QString& title, const QString& folder, const QString& filters) {
        return QFileDialog::getOpenFileName(parent, title, folder, filters);
    };
    // Detached, so the file manager or editor keeps running after Kavro exits and no QProcess
    // object has to be kept for it.
    hooks.launch = [](const QString& program, const QStringList& arguments) {
        QProcess::startDetached(program, arguments);
    };
    hooks.embedded_credentials = [] { return config::is_using_embedded_credentials(); };
    hooks.sign_out = [] { return auth::sign_out(); };
    return hooks;
}

// Creates the folder first, because it may not exist before something has been saved there and the
// desktop could not open it. An error in creating it is ignored and the opener is still asked.
void open_in_file_manager(const std::filesystem::path& folder, const LaunchFn& launch)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    open_with_desktop(to_qstring(folder), launch);
}

// Unlike the folder version this creates nothing: when the file does not exist yet, or its
// existence cannot be determined, the click has no effect.
void open_file_in_default_app(const std::filesystem::path& file, const LaunchFn& launch)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return;
    }
    open_with_desktop(to_qstring(file), launch);
}

SettingsSection::SettingsSection(const QString& title, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("SettingsSection"));
    setStyleSheet(section_style());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    auto* title_label = new QLabel(title, this);
    title_label->setObjectName(QStringLiteral("SectionTitle"));
    title_label->setTextFormat(Qt::PlainText);
    layout->addWidget(title_label);
    // Rows go into a layout of their own below the title, in the order add_row is called. Nested
    // in the card's layout, it is owned by it and gives added widgets the section as their parent.
    m_body = new QVBoxLayout();
    m_body->setSpacing(8);
    layout->addLayout(m_body);
}

void SettingsSection::add_row(QWidget* widget) { m_body->addWidget(widget); }

void SettingsSection::add_hint(const QString& text)
{
    auto* hint = new QLabel(text, this);
    hint->setObjectName(QStringLiteral("SectionHint"));
    // Paths are shown as they are, even with "<" or "&" in them.
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    add_row(hint);
}

// Builds all sections at once, from the configuration as it is at that moment. m_hooks is filled
// in the initialiser list because build_paths_section already calls one of the hooks from the
// body.
SettingsDialog::SettingsDialog(QWidget* parent, SettingsDialogHooks hooks)
    : QDialog(parent)
    , m_hooks(std::move(hooks))
{
    setWindowTitle(app::window_title(QStringLiteral("Project Kavro - Settings")));
    setModal(true);
    setMinimumSize(560, 520);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);

    auto* header = new QLabel(QStringLiteral("Settings"), this);
    header->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 800; background: transparent; border: none;"));
    root->addWidget(header);

    // The sections are taller than many laptop screens; on those they scroll instead of
    // being crushed into the minimum size.
    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("Settings"));
    // The content follows the width of the viewport, so long hints wrap instead of running out of
    // sight. Switching the horizontal scroll bar off depends on this.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(12);
    sections->addWidget(build_account_section());
    sections->addWidget(build_data_section());
    sections->addWidget(build_notifications_section());
    sections->addWidget(build_diagnostics_section());
    sections->addWidget(build_paths_section());
    // Takes up the spare height of a tall window, so that the cards keep their natural size and
    // stay at the top.
    sections->addStretch(1);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    root->addLayout(buttons);

    // Open showing every section when the screen has room for them.
    const int content_width = content->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width();
    // The figures repeat the root layout's margins (16) and spacing (12) and must change with
    // them. In height they add 16 + 12 + 12 + 16 = 56 pixels to the header, the sections and the
    // Close button.
    QSize wanted(std::max(minimumWidth(), 16 + content_width + 16), 16 + header->sizeHint().height() + 12 +
                                                                        content->sizeHint().height() + 12 +
                                                                        close->sizeHint().height() + 16);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // At most nine tenths of the space that taskbars and docks leave free: 1366 x 768 allows
        // 1229 x 691. The minimum size is applied afterwards and wins, so 600 x 500 allows 540 x
        // 450 and the dialog still opens at 560 x 520.
        wanted = wanted.boundedTo(QSize(available.width() * 9 / 10, available.height() * 9 / 10));
    }
    resize(wanted.expandedTo(minimumSize()));
}

SettingsSection* SettingsDialog::build_account_section()
{
    auto* section = new SettingsSection(QStringLiteral("Account"), this);

    auto* sign_out = make_button(section, QStringLiteral("Sign out"),
                                 QStringLiteral("Revokes Kavro's access at Google and deletes the saved login. "
                                                "The launcher then signs in again, with any account."));
    connect(sign_out, &QPushButton::clicked, this, &SettingsDialog::on_sign_out);
    m_sign_out_button = sign_out;
    section->add_row(sign_out);

    const auto cache = config::auth_cache_path();
    std::error_code ec;
    // "Present" means that the cache file exists; whether Google still accepts the login is not
    // tested here. With the error code, a path that cannot be checked reads as not signed in
    // instead of throwing out of the constructor.
    section->add_hint(account_hint(std::filesystem::exists(cache, ec), to_qstring(cache)));
    return section;
}

SettingsSection* SettingsDialog::build_data_section()
{
    auto* section = new SettingsSection(QStringLiteral("Local Data"), this);

    // Left unconnected on purpose of use: the value lives as long as the dialog and is read by
    // on_purge_now, whereas the page size below is saved on each change.
    m_retention_spin = new QSpinBox(section);
    m_retention_spin->setRange(RETENTION_MIN_DAYS, RETENTION_MAX_DAYS);
    m_retention_spin->setValue(config::settings().CACHE_RETENTION_DAYS);
    m_retention_spin->setToolTip(QStringLiteral("How old cached analytics can get before the app purges them. "
                                                "Set via PROJECT_KAVRO_CACHE_DAYS for persistent overrides."));
    section->add_row(spin_row(section, QStringLiteral("Cache retention (days):"), m_retention_spin));

    m_page_size_spin = new QSpinBox(section);
    m_page_size_spin->setRange(PAGE_SIZE_MIN, PAGE_SIZE_MAX);
    m_page_size_spin->setValue(config::video_page_size());
    m_page_size_spin->setToolTip(QStringLiteral(
        "How many videos to fetch on a fresh cache, and how many to add each time you click "
        "'Load more videos' on the Video Intelligence tab. The YouTube API caps each playlist call at 50."));
    // Connected only now, so that opening the dialog writes nothing.
    connect(m_page_size_spin, &QSpinBox::valueChanged, this, [this](int value) {
        // An exception must not leave a slot, as Qt does not support throwing through its signal
        // delivery, so a failed save ends in a message box. With QSpinBox's usual keyboard
        // tracking, typing 25 into the empty field saves 2 and then 25.
        try {
            config::set_video_page_size(value);
        } catch (const std::exception& e) {
            m_hooks.critical(this, QStringLiteral("Saving failed"), QString::fromUtf8(e.what()));
        }
    });
    section->add_row(spin_row(section, QStringLiteral("Videos per page:"), m_page_size_spin));

    section->add_hint(QStringLiteral(
        "Larger page sizes use more YouTube API quota per refresh. Most channels are fine with 10\u201325."));

    auto* purge = make_button(section, QStringLiteral("Purge old caches now"));
    connect(purge, &QPushButton::clicked, this, &SettingsDialog::on_purge_now);
    section->add_row(purge);

    auto* clear = make_button(section, QStringLiteral("Clear ALL local data (caches + history)"),
                              QStringLiteral("Removes every cached analytics file and history snapshot. "
                                             "Does not sign you out."));
    connect(clear, &QPushButton::clicked, this, &SettingsDialog::on_clear_all);
    section->add_row(clear);

    auto* open_data = make_button(section, QStringLiteral("Open user data folder"));
    connect(open_data, &QPushButton::clicked, this,
            [this] { open_in_file_manager(config::settings().USER_DATA_DIR, m_hooks.launch); });
    section->add_row(open_data);
    return section;
}

SettingsSection* SettingsDialog::build_notifications_section()
{
    auto* section = new SettingsSection(QStringLiteral("Notifications"), this);
    // One switch per event kind, in the order of EVENT_KINDS, which is also the order of
    // m_notification_switches. The handler captures its own copy of `key`, because the loop's
    // variable is gone by the time a box is toggled.
    for (const presenters::EventKind kind : presenters::EVENT_KINDS) {
        const std::string key(presenters::event_kind_key(kind));
        auto* box = new QCheckBox(QString::fromStdString(presenters::event_kind_title(kind)), section);
        box->setChecked(config::notification_enabled(key));
        // With notifications turned off for the run, the boxes still show the saved choices but
        // cannot be changed.
        box->setEnabled(config::settings().NOTIFY);
        // Connected only now, so that opening the dialog writes nothing.
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
            try {
                config::set_notification_enabled(key, on);
            } catch (const std::exception& e) {
                m_hooks.critical(this, QStringLiteral("Saving failed"), QString::fromUtf8(e.what()));
            }
        });
        section->add_row(box);
        m_notification_switches.push_back(box);
    }
    section->add_hint(notifications_hint(config::settings().NOTIFY));
    return section;
}

SettingsSection* SettingsDialog::build_diagnostics_section()
{
    auto* section = new SettingsSection(QStringLiteral("Diagnostics"), this);
    section->add_hint(diagnostics_hint(to_qstring(config::log_path())));

    auto* open_log = make_button(section, QStringLiteral("Open log file"),
                                 QStringLiteral("Opens kavro.log in your system's default text editor "
                                                "(Notepad on Windows)."));
    connect(open_log, &QPushButton::clicked, this,
            [this] { open_file_in_default_app(config::log_path(), m_hooks.launch); });
    section->add_row(open_log);

    auto* open_folder = make_button(section, QStringLiteral("Open log folder"));
    connect(open_folder, &QPushButton::clicked, this,
            [this] { open_in_file_manager(config::log_path().parent_path(), m_hooks.launch); });
    section->add_row(open_folder);
    return section;
}

SettingsSection* SettingsDialog::build_paths_section()
{
    auto* section = new SettingsSection(QStringLiteral("Google API Credentials"), this);
    // An empty hook counts as no embedded credentials. The answer is kept, so that both places
    // below that depend on it agree: the install button and the list of locations appear together
    // or not at all.
    const bool embedded = m_hooks.embedded_credentials && m_hooks.embedded_credentials();

    if (embedded) {
        section->add_hint(QStringLiteral("OAuth client credentials are built into this build. No setup required."));
    } else {
        section->add_hint(client_secret_status_hint(config::client_secret_path()));
        auto* install = make_button(
            section, QStringLiteral("Install client_secret.json\u2026"),
            QStringLiteral("Copy a Google Cloud OAuth client JSON into the user config folder."));
        connect(install, &QPushButton::clicked, this, &SettingsDialog::on_install_client_secret);
        section->add_row(install);
    }

    auto* open_config = make_button(section, QStringLiteral("Open user config folder"));
    connect(open_config, &QPushButton::clicked, this,
            [this] { open_in_file_manager(config::settings().USER_CONFIG_DIR, m_hooks.launch); });
    section->add_row(open_config);

    if (!embedded) {
        section->add_hint(client_secret_locations_hint(config::expected_client_secret_locations()));
    }
    section->add_hint(version_hint());
    return section;
}

// Asks, then signs out in the background. The button is disabled so that a second click cannot
// start another worker, and its text shows that work is going on.
void SettingsDialog::on_sign_out()
{
    if (!m_hooks.ask(this, QStringLiteral("Sign out"),
                     QStringLiteral("Sign out of Google on this machine?\n"
                                    "Kavro's access is revoked at Google and the saved login deleted."))) {
        return;
    }
    // Raised before the worker starts, so that done() holds the dialog open from the first moment
    // the job can be running.
    m_signing_out = true;
    m_sign_out_button->setEnabled(false);
    m_sign_out_button->setText(QString::fromUtf8(SIGNING_OUT_TEXT));
    // Copied out of the hooks so that the job on the worker uses its own function and never
    // reaches into the dialog.
    std::function<bool()> sign_out = m_hooks.sign_out;
    if (!sign_out) {
        sign_out = [] { return auth::sign_out(); };
    }
    // Google's revocation may take its whole time-out; the window keeps drawing meanwhile.
    auto* worker = app::Worker::create([sign_out] { return sign_out(); });
    // Both callbacks must end in finish_sign_out, the one place that lowers m_signing_out. A path
    // that skipped it would leave a dialog that cannot be closed.
    worker->on_result(this, [this](bool revoked) { finish_sign_out(revoked); });
    worker->on_error(this, [this](const QString& report) {
        config::get_logger("kavro.ui")->warn("Sign-out failed:\n{}", report.toStdString());
        // The local login goes, whatever happened on the way.
        auth::delete_creds();
        finish_sign_out(false);
    });
    worker->start();
}

// The flag has to fall before accept(), which goes through done() and would otherwise be refused.
// The signal comes last, when the message has been read and the dialog is closed, so a listener
// can open the next window straight away.
void SettingsDialog::finish_sign_out(bool revoked)
{
    m_signing_out = false;
    m_hooks.inform(this, QStringLiteral("Signed out"), signed_out_message(revoked));
    accept();
    emit signed_out();
}

// Accept and reject both pass through here, and with them the Close button, Escape and the
// window's own close button. Ignoring the call during a sign-out keeps the dialog there for the
// worker's answer.
void SettingsDialog::done(int result)
{
    if (m_signing_out) {
        return;
    }
    QDialog::done(result);
}

void SettingsDialog::on_purge_now()
{
    const int days = m_retention_spin->value();
    const auto report = store::purge_old_caches(days);
    // Sent before the message box, which blocks until it is dismissed; otherwise the views behind
    // it would go on showing purged data for that long.
    emit local_data_changed();
    m_hooks.inform(this, QStringLiteral("Purge complete"), purge_report_message(days, report));
}

void SettingsDialog::on_clear_all()
{
    if (!m_hooks.ask(this, QStringLiteral("Clear local data"),
                     QStringLiteral("This will delete every cached analytics file and history snapshot "
                                    "in your user data folder.\n\nContinue?"))) {
        return;
    }
    try {
        config::ensure_dirs();
    } catch (const std::exception&) {
        // Nothing can be deleted from a folder that cannot exist; the count below says 0.
    }
    const auto folder = config::settings().USER_DATA_DIR;
    const int removed = delete_files_in_folder(folder);
    emit local_data_changed();
    m_hooks.inform(this, QStringLiteral("Cleared"), clear_message(removed, to_qstring(folder)));
}

// Checks everything before it writes: the file must be chosen, read to the end and valid UTF-8,
// and must look right or be confirmed by the user. Each refusal returns before the destination is
// touched, so an installed secret stays as it was.
void SettingsDialog::on_install_client_secret()
{
    const QString chosen = m_hooks.choose_file(this, QStringLiteral("Choose your Google OAuth client_secret JSON"),
                                               QDir::homePath(), QStringLiteral("JSON files (*.json);;All files (*)"));
    if (chosen.isEmpty()) {
        return;
    }

    QFile file(chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        m_hooks.critical(this, QStringLiteral("Could not read file"),
                         QStringLiteral("Cannot read ") + chosen + QStringLiteral(": ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even if reading broke off, so only the error state tells a
    // complete file from a truncated one.
    if (file.error() != QFileDevice::NoError) {
        m_hooks.critical(this, QStringLiteral("Could not read file"),
                         QStringLiteral("Cannot read ") + chosen + QStringLiteral(": ") + file.errorString());
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoded only for the check, as hasError() has nothing to report until decode() has run. What
    // gets installed is the bytes as read, not this string.
    [[maybe_unused]] const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        m_hooks.critical(this, QStringLiteral("Could not read file"),
                         QStringLiteral("Cannot read ") + chosen + QStringLiteral(": the file is not UTF-8 text"));
        return;
    }
    const std::string text = bytes.toStdString();

    if (!looks_like_client_secret(text) &&
        !m_hooks.ask(this, QStringLiteral("This may not be the right file"),
                     QStringLiteral("The selected file doesn't look like a Google OAuth client JSON "
                                    "(missing client_id / client_secret).\n\nInstall it anyway?"))) {
        return;
    }

    // The name is fixed whatever the chosen file was called: picking "my-app.json" still installs
    // it as CLIENT_SECRET_FILENAME in the user config folder.
    const auto destination = config::settings().USER_CONFIG_DIR / config::CLIENT_SECRET_FILENAME;
    try {
        config::ensure_dirs();
        // Owner-only from the first byte: the file holds the OAuth client's secret.
        base::write_text_file_atomic(destination, text, /*owner_only*/ true);
    } catch (const std::exception& e) {
        m_hooks.critical(this, QStringLiteral("Install failed"), QString::fromUtf8(e.what()));
        return;
    }
    emit local_data_changed();
    m_hooks.inform(this, QStringLiteral("Installed"), installed_message(to_qstring(destination)));
}

}  // namespace kavro::ui
