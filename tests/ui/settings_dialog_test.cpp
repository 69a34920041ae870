/*
 * Drives the settings dialog by clicking its real buttons, while message boxes, the file chooser
 * and program launches go to hooks that answer at once and record what was asked. Before each test
 * a fresh temporary home is put into the global settings; a test that needs other values overrides
 * them again before it builds its dialog. The checks then compare the recorded calls, the visible
 * texts and the files on disk. The recorder must outlive the dialogs that use its hooks, so it is
 * declared before them.
 */
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "auth/auth_cache.h"
#include "config/app_logging.h"
#include "config/config.h"
#include "fake_google/fake_google_service.h"
#include "presenters/notification_events.h"
#include "store/data_manager.h"
#include "support/fake_credentials.h"
#include "support/log_capture.h"
#include "ui/settings_dialog.h"

using kavro::ui::SettingsDialog;
using kavro::ui::SettingsDialogHooks;
using kavro::ui::SettingsSection;
namespace fs = std::filesystem;

namespace {

// While alive, no file may grow beyond `bytes`: writes past that fail with EFBIG, as they
// would on a full disk.
class FullDisk
{
public:
    // The limit holds for the whole process, not just for the code under test, so the object
    // should live only as long as the writes that are meant to fail.
    explicit FullDisk(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // The default action of SIGXFSZ ends the process. Only with the signal ignored does an
        // oversized write come back as an EFBIG error that the dialog can report.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // The limit goes back before the signal handler does, so no write can meet the small limit
    // while SIGXFSZ is deadly again.
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    // A copy would put the limit back a second time, at a moment when another object may still
    // need it low.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

}  // namespace

namespace {

struct Call
{
    QString kind;  // "ask", "inform", "critical"
    QString title;
    QString text;
};

// Answers every box and chooser at once and records what the dialog asked for.
struct Desk
{
    // Read when a box is asked for, not when the hooks are made, so a test can change the answer
    // between two clicks on the same dialog.
    bool answer_yes = false;
    // Stays empty unless a test sets it, which plays the part of a cancelled chooser.
    QString chosen_file;
    bool embedded = false;
    QList<Call> calls;
    QList<QStringList> launched;  // program, then its arguments

    // Each hook holds a pointer to this object, so a Desk must not be moved or destroyed while a
    // dialog can still call one. Fields left unset keep the defaults of SettingsDialogHooks.
    SettingsDialogHooks hooks()
    {
        SettingsDialogHooks h;
        h.ask = [this](QWidget*, const QString& title, const QString& text) {
            calls.append({QStringLiteral("ask"), title, text});
            return answer_yes;
        };
        h.inform = [this](QWidget*, const QString& title, const QString& text) {
            calls.append({QStringLiteral("inform"), title, text});
        };
        h.critical = [this](QWidget*, const QString& title, const QString& text) {
            calls.append({QStringLiteral("critical"), title, text});
        };
        h.choose_file = [this](QWidget*, const QString& title, const QString&, const QString& filters) {
            // A chooser is recorded under the kind "choose", and its text field holds the file
            // filters, as there is no message to keep.
            calls.append({QStringLiteral("choose"), title, filters});
            return chosen_file;
        };
        h.launch = [this](const QString& program, const QStringList& arguments) {
            // Nothing is started. Program and arguments become one list, so a folder button yields
            // for example {"xdg-open", "/path"}.
            launched.append(QStringList{program} + arguments);
        };
        h.embedded_credentials = [this] { return embedded; };
        return h;
    }

    // Joins kind and title in the order of the calls, as in "ask:Sign out", so that one comparison
    // checks which boxes came up and in what order.
    QStringList titles() const
    {
        QStringList out;
        for (const auto& c : calls) {
            out << c.kind + QLatin1Char(':') + c.title;
        }
        return out;
    }
};

// Finds a section by the text of its title label. Returns null when no title matches, and hints()
// and button_texts() do not check for that.
SettingsSection* section(SettingsDialog& dialog, const QString& title)
{
    for (auto* s : dialog.findChildren<SettingsSection*>()) {
        auto* label = s->findChild<QLabel*>(QStringLiteral("SectionTitle"));
        if (label != nullptr && label->text() == title) {
            return s;
        }
    }
    return nullptr;
}

// Collects the hint texts of one section in the order findChildren() gives, which the tests rely
// on when they pick a hint by index.
QStringList hints(SettingsSection* s)
{
    QStringList out;
    for (auto* label : s->findChildren<QLabel*>(QStringLiteral("SectionHint"))) {
        out << label->text();
    }
    return out;
}

QStringList button_texts(SettingsSection* s)
{
    QStringList out;
    for (auto* b : s->findChildren<QPushButton*>()) {
        out << b->text();
    }
    return out;
}

// Returns the first button in the dialog whose text matches exactly, including the single "…"
// character, or null. Most callers click the result directly, so a renamed button crashes the test
// instead of failing a check.
QPushButton* button(SettingsDialog& dialog, const QString& text)
{
    for (auto* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// Makes missing parent folders first. The stream is a temporary that closes at the end of its
// statement, so the whole text is in the file before the caller goes on.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads bytes without newline conversion. A missing file gives an empty string and no error, so a
// comparison with expected text still fails.
std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

class SettingsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so no files or
    // settings carry over from one to the next.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        // Only the path is set; the folder itself is not created. Tests that check that nothing
        // was written depend on this.
        m_home = fs::path(m_tmp->path().toStdString()) / "ProjectKavro";
        // Starting from a default object drops whatever an earlier test changed in the member.
        m_settings = kavro::config::Settings{};
        m_settings.PROJECT_ROOT = m_home;
        m_settings.USER_CONFIG_DIR = m_home;
        m_settings.USER_DATA_DIR = m_home / "data";
        kavro::config::override_settings(m_settings);
    }

    // Destroying the temporary folder deletes it with everything the test wrote inside.
    void cleanup() { m_tmp.reset(); }

    // Qt Test pairs this with the function of the same name without "_data" and runs that once per
    // row. The rows cover a value above the range, one below it and one inside it.
    void retention_starts_inside_range_data()
    {
        QTest::addColumn<int>("configured");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("retention");
        QTest::addRow("ninety is held at thirty") << 90 << 30 << QStringLiteral("30 days");
        QTest::addRow("zero is held at one") << 0 << 1 << QStringLiteral("1 day");
        QTest::addRow("seven as it is") << 7 << 7 << QStringLiteral("7 days");
    }

    void retention_starts_inside_range()
    {
        QFETCH(int, configured);
        QFETCH(int, shown);
        QFETCH(QString, retention);
        m_settings.CACHE_RETENTION_DAYS = configured;
        // init() has already installed settings with the default retention, so the changed value
        // must be installed again before the dialog is built.
        kavro::config::override_settings(m_settings);

        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        QCOMPARE(dialog.retention_spin()->minimum(), 1);
        QCOMPARE(dialog.retention_spin()->maximum(), 30);
        QCOMPARE(dialog.retention_spin()->value(), shown);

        // The purge uses what the spin box shows.
        button(dialog, QStringLiteral("Purge old caches now"))->click();
        // One call in total: the purge shows its result without asking for consent first. With 90
        // configured, the text must speak of 30 days.
        QCOMPARE(desk.calls.size(), 1);
        QCOMPARE(desk.calls[0].title, QStringLiteral("Purge complete"));
        QVERIFY(desk.calls[0].text.startsWith(QStringLiteral("Purge complete (retention: %1).\n\n").arg(retention)));
    }

    void purge_deletes_old_cache_and_reports_every_counter()
    {
        // Saved long before any retention the spin box allows.
        write(kavro::config::channel_28d_cache_path(), R"({"updated_at": "2001-01-01T00:00:00", "data": []})");
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        button(dialog, QStringLiteral("Purge old caches now"))->click();
        QVERIFY(!fs::exists(kavro::config::channel_28d_cache_path()));
        QCOMPARE(desk.calls.size(), 1);
        // No retention is configured here, so the default of 7 days appears. Counters that stayed
        // at zero are listed as well, and the full comparison also fixes their order.
        QCOMPARE(desk.calls[0].text, QStringLiteral("Purge complete (retention: 7 days).\n"
                                                    "\n• channel_28d_file_deleted: 1"
                                                    "\n• recent_videos_file_deleted: 0"
                                                    "\n• video_28d_entries_removed: 0"
                                                    "\n• video_28d_file_deleted: 0"));
    }

    void purge_report_message_groups_large_counts()
    {
        kavro::store::PurgeReport report;
        report.video_28d_entries_removed = 1234;
        // Calls the formatter directly, since a purge that really removes more than a thousand
        // entries would need a large cache file.
        QVERIFY(
            kavro::ui::purge_report_message(30, report).contains(QStringLiteral("• video_28d_entries_removed: 1,234")));
    }

    void page_size_steps_save_each_value()
    {
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        QSpinBox* spin = dialog.page_size_spin();
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 50);
        // No preference has been saved in this fresh home, so 10 is the default.
        QCOMPARE(spin->value(), 10);
        // Opening writes nothing.
        QVERIFY(!fs::exists(kavro::config::preferences_path()));

        spin->stepUp();
        // Going from 10 to 11 is written at once, without a save button. Comparing the raw text
        // also fixes the two-space indent and the lack of a closing newline.
        QCOMPARE(QString::fromStdString(read(kavro::config::preferences_path())),
                 QStringLiteral("{\n  \"video_page_size\": 11\n}"));
        spin->stepUp();
        QCOMPARE(kavro::config::video_page_size(), 12);
    }

    void notification_switches_start_on_and_save_each_change()
    {
        // Saved before the dialog opens, so one switch has to start off while the others show
        // their default of on.
        kavro::config::set_notification_enabled("breakout", false);
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        const auto& switches = dialog.notification_switches();
        QCOMPARE(switches.size(), kavro::presenters::EVENT_KINDS.size());
        QStringList checked;
        for (QCheckBox* box : switches) {
            QVERIFY(box->isEnabled());
            // The bool becomes 1 or 0 in the text, so a failed comparison names the switch and its
            // state together.
            checked << QStringLiteral("%1=%2").arg(box->text()).arg(box->isChecked());
        }
        QCOMPARE(checked, (QStringList{QStringLiteral("A new upload above your usual=1"),
                                       QStringLiteral("A milestone crossed=1"), QStringLiteral("A new breakout=0"),
                                       QStringLiteral("A refresh without the window failed=1")}));
        // Index 1 is the milestone switch and index 2 the breakout one, as in the list above. Each
        // click flips the saved value: the first from on to off, the second from off to on.
        switches[1]->click();
        QVERIFY(!kavro::config::notification_enabled("milestone"));
        switches[2]->click();
        QVERIFY(kavro::config::notification_enabled("breakout"));
        QVERIFY(!desk.calls.size());

        // PROJECT_KAVRO_NOTIFY=0: shown as they are saved, greyed, and the hint says why.
        m_settings.NOTIFY = false;
        kavro::config::override_settings(m_settings);
        SettingsDialog off(nullptr, desk.hooks());
        QVERIFY(!off.notification_switches()[0]->isEnabled());
        // The milestone was switched off above, and that saved state must still show although the
        // switches can no longer be used.
        QVERIFY(!off.notification_switches()[1]->isChecked());
        QCOMPARE(hints(section(off, QStringLiteral("Notifications"))),
                 QStringList{kavro::ui::notifications_hint(false)});
        QVERIFY(kavro::ui::notifications_hint(false).endsWith(
            QStringLiteral("PROJECT_KAVRO_NOTIFY=0 turns them all off for this run.")));
    }

    void full_disk_shows_an_error_box_and_keeps_the_files()
    {
        // Puts a valid preferences file in place first, so there is an earlier content that the
        // failed write could damage.
        kavro::config::set_video_page_size(10);
        const std::string preferences = read(kavro::config::preferences_path());
        const auto source = fs::path(m_tmp->path().toStdString()) / "client.json";
        write(source, R"({"installed": {"client_id": "abc", "client_secret": "xyz"}})");
        const auto destination = m_home / "client_secret.json";
        write(destination, "old");

        Desk desk;
        desk.chosen_file = q(source);
        SettingsDialog dialog(nullptr, desk.hooks());
        {
            // Both new files are longer than 8 bytes; the preferences text with 11 in it takes 27.
            // The inner block ends the limit before the checks below read the files.
            const FullDisk full(8);
            dialog.page_size_spin()->stepUp();
            button(dialog, QStringLiteral("Install client_secret.json…"))->click();
        }
        // The first box comes from the page size step. The other two entries belong to the
        // install, which gets as far as the chooser and then fails to write.
        QCOMPARE(desk.titles(), (QStringList{QStringLiteral("critical:Saving failed"),
                                             QStringLiteral("choose:Choose your Google OAuth client_secret JSON"),
                                             QStringLiteral("critical:Install failed")}));
        QVERIFY2(desk.calls[0].text.contains(QStringLiteral("Cannot write ")), qPrintable(desk.calls[0].text));
        QCOMPARE(read(kavro::config::preferences_path()), preferences);
        QCOMPARE(read(destination), std::string("old"));
    }

    void page_size_starts_at_saved_preference()
    {
        kavro::config::set_video_page_size(37);
        // Taken after the preference is saved and before the dialog exists, so a rewrite during
        // construction would change the time even if the content stayed the same.
        const auto before = fs::last_write_time(kavro::config::preferences_path());
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        QCOMPARE(dialog.page_size_spin()->value(), 37);
        QCOMPARE(fs::last_write_time(kavro::config::preferences_path()), before);
    }

    void clear_all_on_empty_folder_reports_zero()
    {
        Desk desk;
        desk.answer_yes = true;
        SettingsDialog dialog(nullptr, desk.hooks());
        button(dialog, QStringLiteral("Clear ALL local data (caches + history)"))->click();
        QCOMPARE(desk.titles(),
                 (QStringList{QStringLiteral("ask:Clear local data"), QStringLiteral("inform:Cleared")}));
        QCOMPARE(desk.calls[0].text, QStringLiteral("This will delete every cached analytics file and history "
                                                    "snapshot in your user data folder.\n\nContinue?"));
        QCOMPARE(desk.calls[1].text, QStringLiteral("Removed 0 files from %1.").arg(q(m_home / "data")));
        // The test never made this folder, yet it has to exist once the clearing is done.
        QVERIFY(fs::is_directory(m_home / "data"));
    }

    // Five files are laid out and two may go: the ones lying directly in the data folder. The
    // nested file and the two beside the data folder must stay, so the report has to say 2.
    void clear_all_leaves_sub_folders_and_config_files()
    {
        const auto data = m_home / "data";
        write(data / "channel_history.json", "[]");
        write(data / "recent_videos_cache.json", "{}");
        write(data / "keep" / "inner.json", "{}");
        write(m_home / "auth_cache.json", "{}");
        write(m_home / "preferences.json", "{}");

        Desk desk;
        desk.answer_yes = true;
        SettingsDialog dialog(nullptr, desk.hooks());
        button(dialog, QStringLiteral("Clear ALL local data (caches + history)"))->click();

        QCOMPARE(desk.calls.last().text, QStringLiteral("Removed 2 files from %1.").arg(q(data)));
        QVERIFY(!fs::exists(data / "channel_history.json"));
        QVERIFY(!fs::exists(data / "recent_videos_cache.json"));
        QVERIFY(fs::exists(data / "keep" / "inner.json"));
        QVERIFY(fs::exists(m_home / "auth_cache.json"));
        QVERIFY(fs::exists(m_home / "preferences.json"));
    }

    // Desk answers no unless told otherwise, so the question must be the only box and no "Cleared"
    // message may follow.
    void clear_all_answered_no_deletes_nothing()
    {
        write(m_home / "data" / "channel_history.json", "[]");
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        button(dialog, QStringLiteral("Clear ALL local data (caches + history)"))->click();
        QCOMPARE(desk.titles(), QStringList{QStringLiteral("ask:Clear local data")});
        QVERIFY(fs::exists(m_home / "data" / "channel_history.json"));
    }

    void sign_out_flow()
    {
        write(kavro::config::auth_cache_path(), "{}");
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        QCOMPARE(hints(section(dialog, QStringLiteral("Account"))),
                 QStringList{QStringLiteral("Cached login: present\nLocation: %1").arg(q(m_home / "auth_cache.json"))});

        auto* sign_out = button(dialog, QStringLiteral("Sign out"));
        QSignalSpy signed_out(&dialog, &SettingsDialog::signed_out);
        // The answer is still no here. The login must stay and no signal may come before the same
        // button is tried again with a yes.
        sign_out->click();
        QVERIFY(fs::exists(kavro::config::auth_cache_path()));
        QCOMPARE(signed_out.count(), 0);

        desk.answer_yes = true;
        sign_out->click();
        // Keeps the event loop running while it waits, because the sign-out can finish after
        // click() has returned.
        QTRY_COMPARE(signed_out.count(), 1);
        QVERIFY(!fs::exists(kavro::config::auth_cache_path()));
        QCOMPARE(desk.titles(), (QStringList{QStringLiteral("ask:Sign out"), QStringLiteral("ask:Sign out"),
                                             QStringLiteral("inform:Signed out")}));
        QCOMPARE(desk.calls[0].text,
                 QStringLiteral("Sign out of Google on this machine?\n"
                                "Kavro's access is revoked at Google and the saved login deleted."));
        // A saved login without a token cannot be revoked; it goes all the same.
        QCOMPARE(desk.calls[2].text, kavro::ui::signed_out_message(false));
        QCOMPARE(signed_out.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        // A new dialog is needed because this checks what the account hint says when it is built
        // without a saved login.
        SettingsDialog reopened(nullptr, desk.hooks());
        QVERIFY(hints(section(reopened, QStringLiteral("Account")))
                    .first()
                    .startsWith(QStringLiteral("Cached login: not signed in\n")));
    }

    // While Google's revocation hangs, the dialog keeps running its event loop with a busy
    // button and cannot be closed; once the revocation's time-out ends it, the login is gone,
    // the failure logged and the dialog closed.
    void sign_out_with_a_hanging_revocation_keeps_the_dialog_responsive()
    {
        kavro::fake_google::FakeGoogleService fake;
        fake.start(0);
        // Points the Google calls at the local fake server. This has to be installed before the
        // credentials are saved and the dialog is used.
        m_settings.GOOGLE_BASE_URL = fake.base_url().toStdString();
        kavro::config::override_settings(m_settings);
        kavro::auth::save_creds(kavro::test::credentials_from(fake));
        // The stall stays in force for each request to this path, so only the time-out can end the
        // revocation.
        fake.add_fault(QStringLiteral("/revoke"), kavro::fake_google::Fault::stall(), kavro::fake_google::ALWAYS);
        kavro::test::LogCapture logs({"kavro"});

        Desk desk;
        desk.answer_yes = true;
        // Atomic, so the count is right whichever thread the hook runs on.
        std::atomic<int> revocations{0};
        SettingsDialogHooks hooks = desk.hooks();
        // Runs the real sign-out with a time-out of 1.5 seconds, long enough to observe the busy
        // state and short enough for a test. The counter shows how often it was started.
        hooks.sign_out = [&revocations] {
            ++revocations;
            return kavro::auth::sign_out(std::chrono::milliseconds(1500));
        };
        SettingsDialog dialog(nullptr, hooks);
        dialog.show();
        QSignalSpy signed_out(&dialog, &SettingsDialog::signed_out);
        QPushButton* sign_out = dialog.sign_out_button();

        QElapsedTimer clock;
        clock.start();
        sign_out->click();
        // Half a second is well under the 1.5 second time-out, so a click that waited for the
        // revocation would fail here.
        QVERIFY2(clock.elapsed() < 500, "the click waited for Google");
        QVERIFY(dialog.is_signing_out());
        QCOMPARE(sign_out->text(), QString::fromUtf8(kavro::ui::SIGNING_OUT_TEXT));
        QVERIFY(!sign_out->isEnabled());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        // Ticks arrive only while the event loop runs. Ten of them at 50 ms take about half a
        // second, which proves the dialog stays alive while the request hangs.
        ticker.start(50);
        // Tries to close the dialog and to start a second sign-out. Neither may have an effect
        // while the first is running; click() on a disabled button does nothing.
        dialog.reject();
        sign_out->click();
        // Waits until the request has reached the server and the loop has ticked ten times, so the
        // two checks below look at the middle of the hang and not at its start.
        QTRY_VERIFY_WITH_TIMEOUT(fake.requests().size() >= 1 && ticks >= 10, 5000);
        QVERIFY(dialog.isVisible());
        QCOMPARE(signed_out.count(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(signed_out.count(), 1, 10000);
        // Still one, although the button was clicked twice.
        QCOMPARE(revocations.load(), 1);
        QVERIFY(!fs::exists(kavro::config::auth_cache_path()));
        QCOMPARE(desk.calls.last().text, kavro::ui::signed_out_message(false));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QVERIFY2(logs.text().find("[warning] kavro: Sign-out: Google's revocation could not be reached") !=
                     std::string::npos,
                 logs.text().c_str());
        fake.stop();
    }

    void install_without_quoted_client_id_answered_no_changes_nothing()
    {
        const auto source = fs::path(m_tmp->path().toStdString()) / "download" / "oauth.json";
        // Has "clientId" where the dialog looks for "client_id", so the content check must raise
        // its question. Desk then answers no.
        write(source, R"({"installed": {"clientId": "abc", "client_secret": "xyz"}})");
        // The folder must exist for the last check, because fs::is_empty() throws on a missing
        // path.
        fs::create_directories(m_home);

        Desk desk;
        desk.chosen_file = q(source);
        SettingsDialog dialog(nullptr, desk.hooks());
        button(dialog, QStringLiteral("Install client_secret.json…"))->click();

        QCOMPARE(desk.titles(), (QStringList{QStringLiteral("choose:Choose your Google OAuth client_secret JSON"),
                                             QStringLiteral("ask:This may not be the right file")}));
        QCOMPARE(desk.calls[0].text, QStringLiteral("JSON files (*.json);;All files (*)"));
        QCOMPARE(desk.calls[1].text, QStringLiteral("The selected file doesn't look like a Google OAuth client JSON "
                                                    "(missing client_id / client_secret).\n\nInstall it anyway?"));
        QVERIFY(fs::is_empty(m_home));
    }

    void install_writes_owner_only_copy()
    {
        // The accented letter and the closing newline would reveal a copy that re-encodes or
        // reformats the JSON, as the test compares every byte.
        const std::string text =
            "{\"installed\": {\"client_id\": \"abc\", \"client_secret\": \"xyz\", \"n\": \"é\"}}\n";
        const auto source = fs::path(m_tmp->path().toStdString()) / "client.json";
        write(source, text);
        // An older file at the destination, readable by everyone, is replaced.
        const auto destination = m_home / "client_secret.json";
        write(destination, "old");
        // Starts with wider rights than wanted, so a copy that only overwrote the content and kept
        // the old mode would fail the last check.
        fs::permissions(destination, fs::perms(0644));

        Desk desk;
        desk.chosen_file = q(source);
        SettingsDialog dialog(nullptr, desk.hooks());
        button(dialog, QStringLiteral("Install client_secret.json…"))->click();

        QCOMPARE(desk.titles(), (QStringList{QStringLiteral("choose:Choose your Google OAuth client_secret JSON"),
                                             QStringLiteral("inform:Installed")}));
        QCOMPARE(desk.calls[1].text,
                 QStringLiteral("Saved to:\n%1\n\nRestart Project Kavro to use it.").arg(q(destination)));
        QCOMPARE(read(destination), text);
        // The mask leaves just the read, write and execute bits for owner, group and others.
        QCOMPARE(fs::status(destination).permissions() & fs::perms::all, fs::perms(0600));
    }

    void install_cancelled_does_nothing()
    {
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        button(dialog, QStringLiteral("Install client_secret.json…"))->click();
        // Only the chooser itself is recorded: a cancelled choice brings up neither a question nor
        // an error box.
        QCOMPARE(desk.calls.size(), 1);
        QVERIFY(!fs::exists(m_home / "client_secret.json"));
    }

    // The two rows fail at different steps, one reading the source and the other writing the copy,
    // and each step has its own box title.
    void install_errors_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("title");
        QTest::addRow("missing source") << true << QStringLiteral("Could not read file");
        QTest::addRow("config folder cannot exist") << false << QStringLiteral("Install failed");
    }

    void install_errors()
    {
        QFETCH(bool, unreadable);
        QFETCH(QString, title);
        const auto base = fs::path(m_tmp->path().toStdString());
        const auto source = base / "client.json";
        if (unreadable) {
            // Nothing at the chosen path.
        } else {
            write(source, R"({"client_id": "a", "client_secret": "b"})");
            // A plain file where the configuration folder should be: "Not a directory".
            write(base / "blocker", "x");
            // A folder below a plain file cannot be created by any user, so this fails even where
            // the tests run as root and permission bits would not stop the write.
            m_settings.USER_CONFIG_DIR = base / "blocker" / "ProjectKavro";
            m_settings.USER_DATA_DIR = m_settings.USER_CONFIG_DIR / "data";
            kavro::config::override_settings(m_settings);
        }
        Desk desk;
        desk.chosen_file = q(source);
        SettingsDialog dialog(nullptr, desk.hooks());
        button(dialog, QStringLiteral("Install client_secret.json…"))->click();
        // The chooser and one error box. The source in the second row has both expected keys, so
        // the question about a wrong file does not come in between.
        QCOMPARE(desk.calls.size(), 2);
        QCOMPARE(desk.calls[1].kind, QStringLiteral("critical"));
        QCOMPARE(desk.calls[1].title, title);
        // The title is fixed but the wording of the error is not, so the text only has to say
        // something.
        QVERIFY(!desk.calls[1].text.isEmpty());
    }

    void credentials_section_without_embedded_client()
    {
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        auto* s = section(dialog, QStringLiteral("Google API Credentials"));
        QVERIFY(s != nullptr);
        const QStringList shown = hints(s);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0], QStringLiteral("Developer build: no embedded credentials and no client_secret.json found. "
                                          "The app will not be able to sign in until you install one."));
        QVERIFY(shown[1].startsWith(QStringLiteral("Project Kavro looks for the client secret in this order:\n  ")));
        QVERIFY(shown[1].contains(QStringLiteral("\n  ") + q(m_home / "client_secret.json")));
        QCOMPARE(shown[2], QStringLiteral("Project Kavro v1.0.0"));
        QCOMPARE(button_texts(s), (QStringList{QStringLiteral("Install client_secret.json…"),
                                               QStringLiteral("Open user config folder")}));

        write(m_home / "client_secret.json", "{}");
        // Built after the file appears, as the first hint is checked on a newly opened dialog. The
        // file's content does not matter here; "{}" is enough for it to be reported as in use.
        SettingsDialog found(nullptr, desk.hooks());
        QCOMPARE(hints(section(found, QStringLiteral("Google API Credentials"))).first(),
                 QStringLiteral("Currently using: ") + q(m_home / "client_secret.json"));
    }

    // With built-in credentials the search order is left out, leaving two hints instead of three,
    // and the install button is gone as well.
    void credentials_section_with_embedded_client()
    {
        Desk desk;
        desk.embedded = true;
        SettingsDialog dialog(nullptr, desk.hooks());
        auto* s = section(dialog, QStringLiteral("Google API Credentials"));
        QCOMPARE(hints(s), (QStringList{QStringLiteral("OAuth client credentials are built into this build. "
                                                       "No setup required."),
                                        QStringLiteral("Project Kavro v1.0.0")}));
        QCOMPARE(button_texts(s), QStringList{QStringLiteral("Open user config folder")});
    }

    void open_log_file_without_log_does_nothing()
    {
        const auto log = kavro::config::log_path();
        QVERIFY(!fs::exists(log));
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        button(dialog, QStringLiteral("Open log file"))->click();
        QVERIFY(desk.launched.isEmpty());
        // The home folder is still missing, so neither opening the dialog nor the click on a
        // missing log has created anything.
        QVERIFY(!fs::exists(m_home));

        // The folder button creates the folder and hands it over as one argument.
        button(dialog, QStringLiteral("Open log folder"))->click();
        QVERIFY(fs::is_directory(log.parent_path()));
        QCOMPARE(desk.launched, QList<QStringList>{(QStringList{QStringLiteral("xdg-open"), q(log.parent_path())})});

        write(log, "line\n");
        // The same dialog is used on purpose: the button has to look for the log when clicked, not
        // when the dialog was built.
        button(dialog, QStringLiteral("Open log file"))->click();
        QCOMPARE(desk.launched.last(), (QStringList{QStringLiteral("xdg-open"), q(log)}));
    }

    // Neither folder exists when the dialog opens. The launches must follow the order of the
    // clicks, and the data folder must be there afterwards.
    void folder_buttons_open_their_folders()
    {
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        button(dialog, QStringLiteral("Open user data folder"))->click();
        button(dialog, QStringLiteral("Open user config folder"))->click();
        QCOMPARE(desk.launched, (QList<QStringList>{{QStringLiteral("xdg-open"), q(m_home / "data")},
                                                    {QStringLiteral("xdg-open"), q(m_home)}}));
        QVERIFY(fs::is_directory(m_home / "data"));
    }

    void texts_and_layout()
    {
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Project Kavro - Settings"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.minimumSize(), QSize(560, 520));
        QStringList titles;
        // Walks the sections in child order, so the list below fixes their order as well as their
        // titles.
        for (auto* s : dialog.findChildren<SettingsSection*>()) {
            QCOMPARE(s->objectName(), QStringLiteral("SettingsSection"));
            titles << s->findChild<QLabel*>(QStringLiteral("SectionTitle"))->text();
        }
        QCOMPARE(titles,
                 (QStringList{QStringLiteral("Account"), QStringLiteral("Local Data"), QStringLiteral("Notifications"),
                              QStringLiteral("Diagnostics"), QStringLiteral("Google API Credentials")}));
        QCOMPARE(hints(section(dialog, QStringLiteral("Diagnostics"))),
                 QStringList{QStringLiteral("Project Kavro writes a rotating log to:\n  %1\n\nIf the app misbehaves "
                                            "or crashes, open the log and share the last few hundred lines.")
                                 .arg(q(m_home / "kavro.log"))});
        QCOMPARE(hints(section(dialog, QStringLiteral("Local Data"))),
                 QStringList{QStringLiteral("Larger page sizes use more YouTube API quota per refresh. "
                                            "Most channels are fine with 10–25.")});
        auto* close = button(dialog, QStringLiteral("Close"));
        QVERIFY(close->isDefault());
        // Shown first, because a dialog that was never visible would pass the last check without
        // being closed.
        dialog.show();
        close->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    // The folder name holds characters that rich text would take for a tag and an entity. With
    // plain text forced on each hint, the path appears exactly as it is on disk.
    void hint_labels_show_paths_as_written()
    {
        m_settings.USER_CONFIG_DIR = fs::path(m_tmp->path().toStdString()) / "a<b>&c";
        kavro::config::override_settings(m_settings);
        Desk desk;
        SettingsDialog dialog(nullptr, desk.hooks());
        for (auto* label : dialog.findChildren<QLabel*>(QStringLiteral("SectionHint"))) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }

private:
    // Owns the folder that contains m_home; once it is reset in cleanup(), that path leads
    // nowhere.
    std::unique_ptr<QTemporaryDir> m_tmp;
    fs::path m_home;
    // Kept as a member so a test can change single fields and install the whole set again without
    // repeating the paths from init().
    kavro::config::Settings m_settings;
};

// Supplies main() with a QApplication, which the widgets need, and runs the slots above. The moc
// output is included below because the class is declared in a source file and not in a header.
QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
