/*
 * Exercises the window that waits for a browser sign-in, first alone and then inside the start-up
 * flow. The direct cases build SignInWaitWindow from one sample address and count how often its
 * cancel callback runs. The start-up case calls sign_in_at_startup_with_window, which returns when
 * the wait is over, so a timer ticking during that call has to find the window and press Cancel.
 * The returned outcome and the freed port are checked afterwards.
 */
#include <iostream>
#include <memory>
#include <sstream>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include "app/startup_sign_in.h"
#include "base/json_io.h"
#include "main_window_support.h"
#include "ui/shell/sign_in_window.h"

namespace app = kavro::app;

using kavro::ui::SignInWaitWindow;

namespace {

QUrl sample_address()
{
    // The two scopes are joined by %20 on purpose: QUrl's default text form turns that into a
    // blank, so the cases can tell the encoded address from the decoded one.
    QUrl url(QStringLiteral("https://accounts.google.com/o/oauth2/auth"));
    url.setQuery(QStringLiteral(
                     "client_id=cid&scope=https%3A%2F%2Fa%2Fyoutube.readonly%20https%3A%2F%2Fa%2Fyt-analytics.readonly"
                     "&state=St4te"),
                 QUrl::StrictMode);
    return url;
}

// Searches the top-level widgets because the start-up flow creates the window itself and hands out
// no pointer. Hidden windows are skipped, so nullptr after the flow means that no wait window is
// still on screen.
SignInWaitWindow* visible_wait_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<SignInWaitWindow*>(widget); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

// A client file for the fake's desktop client, where the start-up sign-in looks for one.
void install_client_file()
{
    const kavro::base::ordered_json client = {{"installed",
                                               {{"client_id", kavro::fake_google::DEFAULT_CLIENT_ID},
                                                {"client_secret", kavro::fake_google::DEFAULT_CLIENT_SECRET},
                                                {"auth_uri", "https://accounts.google.com/o/oauth2/auth"},
                                                {"token_uri", "https://oauth2.googleapis.com/token"}}}};
    // The folder is read from the settings at the time of the call, so the case sets up its
    // FakeEnvironment first and calls this before the sign-in starts.
    kavro::base::write_json_file_atomic(kavro::config::settings().USER_CONFIG_DIR / "client_secret.json", client,
                                        /*owner_only=*/true);
}

}  // namespace

class SignInWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void shows_the_address_as_a_link_copies_it_and_cancels_once()
    {
        int cancels = 0;
        SignInWaitWindow window(
            sample_address(), [&] { ++cancels; }, std::chrono::minutes(5));
        window.show();
        const QString encoded = sample_address().toString(QUrl::FullyEncoded);
        QVERIFY(!encoded.contains(QLatin1Char(' ')));
        // The label holds markup, so the expected address is escaped as well: the & before state=
        // stands there as &amp;.
        QVERIFY2(window.address_label->text().contains(QStringLiteral("href=\"") + encoded.toHtmlEscaped() +
                                                       QLatin1Char('"')),
                 qPrintable(window.address_label->text()));
        QVERIFY(window.address_label->openExternalLinks());
        QCOMPARE(window.copy_button->text(), QStringLiteral("Copy sign-in address"));
        QCOMPARE(window.cancel_button->text(), QStringLiteral("Cancel"));
        bool mentions_limit = false;
        for (const auto* label : window.findChildren<QLabel*>()) {
            // The limit of std::chrono::minutes(5) must reach the user in words. Which label says
            // it is left open, so the text can move within the window.
            mentions_limit = mentions_limit || label->text().contains(QStringLiteral("5 minutes"));
        }
        QVERIFY(mentions_limit);

        window.copy_button->click();
        // The clipboard gets the bare encoded address, without the HTML escaping that the link
        // needs.
        QCOMPARE(QGuiApplication::clipboard()->text(), encoded);

        window.cancel_button->click();
        QCOMPARE(cancels, 1);
        QVERIFY(!window.isVisible());
        // The flow may still call finish() after a cancel; the callback must not run a second time
        // for it.
        window.finish();
        QCOMPARE(cancels, 1);
    }

    // Without a browser the address goes to the terminal whole: a blank would cut it there.
    void without_a_browser_the_terminal_gets_the_encoded_address()
    {
        // A launcher that returns false plays the machine without a browser and so brings on the
        // fallback to the terminal.
        const auto opener = kavro::ui::desktop_browser_opener([](const QUrl&) { return false; });
        std::ostringstream out;
        // The old buffer goes back before any check runs. A failing QCOMPARE returns at once, and
        // std::cout would then keep pointing at the buffer of a destroyed stream.
        auto* previous = std::cout.rdbuf(out.rdbuf());
        opener(sample_address());
        std::cout.rdbuf(previous);
        QCOMPARE(QString::fromStdString(out.str()), QStringLiteral("Open this address in your browser to sign in:\n") +
                                                        sample_address().toString(QUrl::FullyEncoded) +
                                                        QLatin1Char('\n'));
        // Section 1 is what follows the first line break, the address line. The prompt above it
        // has blanks of its own and must stay out of the check.
        QVERIFY(!QString::fromStdString(out.str()).section(QLatin1Char('\n'), 1).contains(QLatin1Char(' ')));
    }

    void finishing_closes_the_window_without_cancelling()
    {
        int cancels = 0;
        SignInWaitWindow window(
            sample_address(), [&] { ++cancels; }, std::chrono::seconds(90));
        window.show();
        window.finish();
        QVERIFY(!window.isVisible());
        QCOMPARE(cancels, 0);
    }

    // The start-up sign-in shows the window while it waits; its Cancel ends the start with the
    // failure box saying so, and the port is free at once. The time limit ends it the same way.
    void cancel_or_time_out_ends_the_start_with_a_box_that_says_so_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("what");
        QTest::addRow("cancel") << true << QStringLiteral("The sign-in was cancelled.\n\n");
        // The "1 second" in this text comes from the 1000 ms wait set in the test body; change the
        // two together.
        QTest::addRow("time-out")
            << false
            << QStringLiteral("The sign-in timed out: the browser did not return to Kavro within 1 second.\n\n");
    }

    void cancel_or_time_out_ends_the_start_with_a_box_that_says_so()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, what);
        kavro::test::FakeEnvironment env;
        install_client_file();
        auto options = kavro::app::startup_flow_options();
        int port = 0;
        QUrl opened;
        // The callbacks hold references to locals, which works because the sign-in call below ends
        // before they go out of scope.
        options.on_listening = [&](int p) { port = p; };
        // The address is only recorded and nothing is opened, so no redirect arrives and the wait
        // can end only by Cancel or by the limit.
        options.opener = [&](const QUrl& url) { opened = url; };
        // The cancel row gets 20 seconds so that a click from the 10 ms timer comes well before
        // the limit.
        options.redirect_wait = cancel ? std::chrono::milliseconds(20000) : std::chrono::milliseconds(1000);
        bool window_seen = false;
        QTimer poke;
        poke.setInterval(10);
        // Runs from the event loop inside the sign-in call. A failed QVERIFY leaves just this
        // lambda, so the click is skipped and the flow goes on to its time limit.
        connect(&poke, &QTimer::timeout, this, [&] {
            if (SignInWaitWindow* window = visible_wait_window()) {
                window_seen = true;
                QVERIFY(window->address_label->text().contains(opened.toString(QUrl::FullyEncoded).toHtmlEscaped()));
                if (cancel) {
                    window->cancel_button->click();
                }
            }
        });
        poke.start();
        const auto outcome = kavro::ui::sign_in_at_startup_with_window(options);
        poke.stop();

        // Without this the case could pass with the address check in the timer never having run.
        QVERIFY(window_seen);
        QVERIFY(visible_wait_window() == nullptr);
        QVERIFY(!outcome.credentials.has_value());
        QCOMPARE(QString::fromStdString(outcome.box_title), QStringLiteral("Project Kavro - Sign-in Failed"));
        const QString text = QString::fromStdString(outcome.box_text);
        QVERIFY2(text.startsWith(what + QStringLiteral("Authentication failed. See kavro.log for details:")),
                 qPrintable(text));
        QTcpServer next_start;
        // Listening on the same port number succeeds only once the flow has closed its own
        // listener.
        QVERIFY2(next_start.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port)),
                 qPrintable(next_start.errorString()));
    }
};

// Creates the QApplication that widgets need and runs the slots. The .moc include is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(SignInWindowTest)
#include "sign_in_window_test.moc"
