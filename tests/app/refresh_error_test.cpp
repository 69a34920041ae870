/*
 * Checks how the text of a failed refresh becomes the sentence a user reads, and when that failure
 * removes the saved login. The first tests pass handmade reports straight to the message
 * functions, with clock and time zone given where the sentence depends on them. The later ones
 * provoke real failures on a fake Google server, catch what the refresh job throws and feed its
 * report through the same functions. One classification of the report's last line thus decides
 * both the wording and whether the login file goes.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "app/refresh_job.h"
#include "auth/auth_cache.h"
#include "base/errors.h"
#include "support/fake_google_fixture.h"

// What a failed refresh shows after "Refresh failed: ", and what it does to the saved login.
namespace kavro::app {
namespace {

// Puts two lines of report in front of the line under test, so a function that read the first
// line, or the whole text, would fail. The argument may itself hold a newline, and then only its
// last part counts.
QString report_of(const std::string& last_line)
{
    return QStringLiteral("Error report (most recent call last):\n  raised as X\n") + QString::fromStdString(last_line);
}

// Serves both as the expected text and as the mark of the cases in which the login must end, so
// one table checks the message and ends_sign_in together.
const std::string SIGN_IN_ENDED =
    "Your Google sign-in has ended: Google ends it after 7 days while the app's consent screen is in \"Testing\", and "
    "when its access is revoked. Close Kavro and start it again to sign in with your browser.";

const std::string UNREACHABLE = "Cannot reach Google to renew the sign-in (%1). Check the internet connection and try "
                                "again; the views show the saved data meanwhile.";

// Puts the detail in place of %1. The detail is what follows the error's type and, where there is
// one, its own "Cannot reach Google: ", so that phrase is not said twice.
std::string unreachable(const std::string& detail)
{
    return QString::fromStdString(UNREACHABLE).arg(QString::fromStdString(detail)).toStdString();
}

struct MessageCase
{
    const char* name;
    QString report;
    std::string expected;
};

TEST(RefreshErrorMessage, ShowsTheReportsLastLineCut)
{
    const std::string long_line(300, 'y');
    const std::string emoji = "\U0001F4C8";
    std::string emoji_221;
    // 221 emoji are one character over the limit, but 442 UTF-16 units and 884 bytes of UTF-8. The
    // expected text keeps 220 of them, which is 220 * 4 = 880 bytes, and adds the ellipsis.
    for (int i = 0; i < 221; ++i) {
        emoji_221 += emoji;
    }
    // Blank lines at the end are skipped, and a report with nothing else gives a fixed text, so
    // the status line is never left empty. At exactly 220 characters nothing is cut and no
    // ellipsis is added; it comes on top of the 220 when something is.
    const MessageCase cases[] = {
        {"last non-empty line", QStringLiteral("Traceback\n  at fetch\nHttpError: 403 quota\n\n  \n"),
         "HttpError: 403 quota"},
        {"empty", QString(), "Unknown error"},
        {"blank lines only", QStringLiteral(" \n\t\n"), "Unknown error"},
        {"300 characters", QString::fromStdString("trace\n" + long_line), long_line.substr(0, 220) + "\u2026"},
        {"exactly 220", QString::fromStdString(long_line.substr(0, 220)), long_line.substr(0, 220)},
        // Counted in characters: an emoji is one, though two UTF-16 units.
        {"characters, not code units", QString::fromStdString(emoji_221),
         emoji_221.substr(0, 220 * emoji.size()) + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refresh_error_message(c.report).toStdString(), c.expected);
    }
}

// The failures users meet get a sentence that says what to do; everything else reads as it is.
TEST(RefreshErrorMessage, SaysWhatToDoAboutAnEndedLoginNoNetworkAndAUsedUpQuota)
{
    // The error's type matters as much as its text. A 503 while renewing the token reads as Google
    // being unreachable and keeps the login, whereas invalid_grant, invalid_client and
    // unauthorized_client end it. A TransportError without "Cannot reach Google: " comes from an
    // API call and gets a different sentence. Both quota reasons share one sentence, and refusals
    // with no sentence of their own pass through unchanged.
    const MessageCase cases[] = {
        {"invalid_grant", report_of("RefreshError: 400 invalid_grant: Token has been expired or revoked."),
         SIGN_IN_ENDED},
        {"invalid_client", report_of("RefreshError: 401 invalid_client: Unauthorized"), SIGN_IN_ENDED},
        {"unauthorized_client", report_of("RefreshError: 400 unauthorized_client"), SIGN_IN_ENDED},
        {"token endpoint unreachable", report_of("TransportError: Cannot reach Google: 127.0.0.1: Connection refused"),
         unreachable("127.0.0.1: Connection refused")},
        {"token endpoint 503", report_of("RefreshError: 503 backendError: Unavailable"),
         unreachable("503 backendError: Unavailable")},
        {"quota",
         report_of("HttpError: 403 quotaExceeded: The request cannot be completed because you have exceeded your "
                   "quota."),
         "The Cloud project's daily YouTube quota is used up. It renews at midnight Pacific time: tomorrow at 08:00 "
         "your time, in 15 h 30 min."},
        {"other refusal", report_of("RefreshError: 400 invalid_request: Missing refresh_token"),
         "RefreshError: 400 invalid_request: Missing refresh_token"},
        {"daily limit", report_of("HttpError: 403 dailyLimitExceeded: Daily Limit Exceeded."),
         "The Cloud project's daily YouTube quota is used up. It renews at midnight Pacific time: tomorrow at 08:00 "
         "your time, in 15 h 30 min."},
        {"api unreachable with a valid token", report_of("TransportError: 127.0.0.1: Connection refused"),
         "Cannot reach Google (127.0.0.1: Connection refused). Kavro shows what it has stored; try again when you "
         "are online."},
        {"api time-out", report_of("TransportError: no answer from www.googleapis.com within 30 s"),
         "Cannot reach Google (no answer from www.googleapis.com within 30 s). Kavro shows what it has stored; try "
         "again when you are online."},
        {"no channel",
         report_of("NoChannelError: This Google account has no YouTube channel. Sign out and sign in with the "
                   "account that owns your channel."),
         "This Google account has no YouTube channel. Sign out and sign in with the account that owns your channel."},
        {"other 403", report_of("HttpError: 403 forbidden: Forbidden"), "HttpError: 403 forbidden: Forbidden"},
        // Only the last line counts: an earlier refusal was handled on the way.
        {"refusal not last", report_of("RefreshError: 400 invalid_grant\nHttpError: 500 backendError"),
         "HttpError: 500 backendError"},
    };
    // 08:30 in Los Angeles (daylight time) on a Tuesday; 16:30 in Berlin.
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 30), Qt::UTC);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The moment and the zone are passed in, so the result does not depend on the machine.
        // Midnight Pacific is 07:00 UTC on 11 March, which is 08:00 in Berlin, still on winter
        // time: the next day there, and 15 h 30 min after 15:30 UTC.
        EXPECT_EQ(refresh_error_message(c.report, now, QTimeZone(QByteArrayLiteral("Europe/Berlin"))).toStdString(),
                  c.expected);
        // Only a refused login may end the sign-in. Deleting it on a network failure or a used-up
        // quota would force a needless new sign-in.
        EXPECT_EQ(ends_sign_in(c.report), c.expected == SIGN_IN_ENDED);
    }
}

TEST(QuotaUsedUpMessage, GivesTheRenewalInLocalTime)
{
    struct Case
    {
        const char* name;
        QDateTime now;
        QByteArray zone;
        std::string when;
    };
    // "Today" and "tomorrow" are judged in the user's zone. At 15:30 UTC it is already 00:30 on 11
    // March in Tokyo, so a renewal at 16:00 on the 11th is today. In Los Angeles 07:45 UTC is
    // 23:45 the evening before, so midnight a quarter of an hour later is tomorrow.
    const Case cases[] = {
        // Summer: midnight Pacific is 07:00 UTC.
        {"Tokyo, same day", QDateTime(QDate(2026, 3, 10), QTime(15, 30), Qt::UTC), "Asia/Tokyo",
         "today at 16:00 your time, in 15 h 30 min"},
        // Winter: 08:00 UTC; 8 h 0 min 30 s left rounds up to 8 h 1 min.
        {"UTC, rounded up", QDateTime(QDate(2026, 1, 15), QTime(23, 59, 30), Qt::UTC), "UTC",
         "tomorrow at 08:00 your time, in 8 h 1 min"},
        {"Pacific itself", QDateTime(QDate(2026, 1, 16), QTime(7, 45), Qt::UTC), "America/Los_Angeles",
         "tomorrow at 00:00 your time, in 0 h 15 min"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quota_used_up_message(c.now, QTimeZone(c.zone)).toStdString(),
                  "The Cloud project's daily YouTube quota is used up. It renews at midnight Pacific time: " + c.when +
                      ".");
    }
}

class RefreshErrorLogin : public test::FakeGoogleTest
{
};

// A refresh whose token Google refuses: the sentence in the status line, and the saved
// login goes so that the next start signs in. A refresh without network keeps it.
TEST_F(RefreshErrorLogin, ARefusedRefreshEndsTheSavedLoginAnUnreachableOneKeepsIt)
{
    auto credentials = issued_credentials();
    // An access token that expired a minute ago makes the job renew it first, which leads it to
    // the token endpoint where both failures are set up.
    credentials.expiry = QDateTime::currentDateTimeUtc().addSecs(-60);
    auth::save_creds(credentials);
    const auto report_of_refresh = [&credentials] {
        try {
            run_refresh_job(credentials, 2, {});
        } catch (...) {
            // The report has to be made inside the handler, while the exception is still the
            // current one.
            return QString::fromStdString(base::current_exception_report());
        }
        // An empty report reads as "Unknown error", so a refresh that unexpectedly succeeds fails
        // the message checks below.
        return QString();
    };

    // The failure that keeps the login comes first, because the second one deletes the file that
    // this check needs.
    fake.set_token_endpoint_unreachable(true);
    QString report = report_of_refresh();
    EXPECT_EQ(refresh_error_message(report).toStdString().rfind("Cannot reach Google to renew the sign-in (", 0), 0u)
        << report.toStdString();
    // Called for a failure of either kind; it decides from the report itself whether the file is
    // removed.
    forget_ended_login(report);
    EXPECT_TRUE(std::filesystem::exists(config::auth_cache_path()));

    fake.set_token_endpoint_unreachable(false);
    fake.set_refresh_invalid_grant(true);
    report = report_of_refresh();
    EXPECT_EQ(refresh_error_message(report).toStdString(), SIGN_IN_ENDED) << report.toStdString();
    forget_ended_login(report);
    EXPECT_FALSE(std::filesystem::exists(config::auth_cache_path()));
}

// What real accounts and machines meet, driven through a whole refresh with a valid token.
TEST_F(RefreshErrorLogin, AnAccountWithoutAChannelAndNoNetworkGetTheirSentences)
{
    // These credentials have not expired, so the job goes straight to the API and the failures
    // come from there, not from renewing the token.
    auto credentials = issued_credentials();
    const auto message_of_refresh = [&credentials] {
        try {
            run_refresh_job(credentials, 2, {});
        } catch (...) {
            return refresh_error_message(QString::fromStdString(base::current_exception_report())).toStdString();
        }
        // This text matches none of the expected sentences, so a refresh without a failure cannot
        // pass.
        return std::string("no error");
    };
    fake.set_account_has_channel(false);
    EXPECT_EQ(message_of_refresh(), "This Google account has no YouTube channel. Sign out and sign in with the "
                                    "account that owns your channel.");
    fake.set_account_has_channel(true);
    fake.add_fault(QStringLiteral("/youtube/v3/channels"), fake_google::Fault::daily_limit_exceeded());
    EXPECT_EQ(message_of_refresh().rfind("The Cloud project's daily YouTube quota is used up.", 0), 0u);
    // Stopping the server comes last, since no request after it is answered.
    fake.stop();
    const auto offline = message_of_refresh();
    // The middle of the sentence is the network layer's own wording, which can differ between
    // systems, so only its fixed beginning and end are checked.
    EXPECT_EQ(offline.rfind("Cannot reach Google (127.0.0.1: ", 0), 0u) << offline;
    EXPECT_NE(offline.find("). Kavro shows what it has stored; try again when you are online."), std::string::npos)
        << offline;
}

}  // namespace
}  // namespace kavro::app
