/*
 * Checks how a saved Google login is read back, kept, deleted and written. Each test works on one
 * auth_cache.json below its own ScopedHome, which holds a saved_at stamp and a creds object.
 * load_creds() has three outcomes here: the login is returned, nothing is returned and the file
 * stays, or nothing is returned and the file is removed. A record that cannot be understood is
 * kept, while one that is readable but unusable or too old is deleted. Since a load can delete the
 * file, the order of loads within a test matters.
 */
#include "auth/auth_cache.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QTcpServer>

#include <nlohmann/json.hpp>

#include "base/json_io.h"
#include "support/test_support.h"

namespace kavro::auth {
namespace {

// Writes the wall-clock time with no offset, the form in which saved_at is stored.
std::string local_stamp(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString(); }

// Converts before formatting, because the Z is only appended text: 12:00 at +05:30 has to come out
// as 06:30Z.
std::string utc_stamp(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + "Z";
}

unsigned file_mode(const std::filesystem::path& path)
{
    struct stat st = {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type bits. If stat fails, the zeroed struct gives mode 0, which no
    // expected mode here equals.
    return st.st_mode & 0777;
}

// A port on which nothing listens (bound, then released).
int closed_port()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number must be read before close(), since a
    // closed server reports port 0.
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// A complete login that passes the checks as long as expiry lies ahead. Its token_uri points to a
// port without a listener, so a refresh attempt is refused on this machine instead of reaching the
// network.
base::ordered_json valid_creds(const QDateTime& expiry)
{
    return {
        {"token", "ya29.cached"},
        {"refresh_token", "1//refresh"},
        {"token_uri", "http://127.0.0.1:" + std::to_string(closed_port()) + "/token"},
        {"client_id", "cid"},
        {"client_secret", "csecret"},
        {"scopes",
         {"https://www.googleapis.com/auth/youtube.readonly", "https://www.googleapis.com/auth/yt-analytics.readonly"}},
        {"universe_domain", "googleapis.com"},
        {"expiry", utc_stamp(expiry)}};
}

class CredentialCache : public ::testing::Test
{
protected:
    std::filesystem::path path() const { return home.dir() / "auth_cache.json"; }

    void write_cache(const base::ordered_json& doc) { test::write_file(path(), base::dump_json(doc)); }

    // Takes saved_at as text and not as a time, so that tests can also pass stamps with an offset,
    // with milliseconds or with a date alone.
    void write_cache(const std::string& saved_at, const base::ordered_json& creds)
    {
        write_cache(base::ordered_json{{"saved_at", saved_at}, {"creds", creds}});
    }

    test::ScopedHome home;
    // Local time, to match saved_at, whereas the expiry base below is UTC. Both are taken anew for
    // each test, since every test gets its own fixture object.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime in_an_hour = QDateTime::currentDateTimeUtc().addSecs(3600);
};

TEST_F(CredentialCache, NoFileGivesNothing) { EXPECT_FALSE(load_creds().has_value()); }

TEST_F(CredentialCache, ValidLoginIsReturnedWithoutNetworkAndFileUntouched)
{
    // Six days is inside the seven-day maximum, and the token has an hour left, so neither the age
    // rule nor a refresh comes into play.
    write_cache(local_stamp(now.addDays(-6)), valid_creds(in_an_hour));
    const auto before = test::read_file(path());
    const auto creds = load_creds();
    ASSERT_TRUE(creds.has_value());
    EXPECT_EQ(creds->token, "ya29.cached");
    EXPECT_EQ(creds->refresh_token, "1//refresh");
    EXPECT_EQ(creds->scopes, (std::vector<std::string>{"https://www.googleapis.com/auth/youtube.readonly",
                                                       "https://www.googleapis.com/auth/yt-analytics.readonly"}));
    // Comparing the whole text also catches a load that writes the same login back with a fresh
    // saved_at, which would extend its age on every start.
    EXPECT_EQ(test::read_file(path()), before);
}

struct KeptCase
{
    const char* name;
    std::string content;
};

// Prints the name alone; otherwise a failure could dump the content, which for the deeply nested
// case is over 200,000 characters.
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class UnreadableCacheIsKept : public CredentialCache, public ::testing::WithParamInterface<KeptCase>
{
};

TEST_P(UnreadableCacheIsKept, GivesNothingAndLeavesTheFile)
{
    test::write_file(path(), GetParam().content);
    EXPECT_FALSE(load_creds().has_value());
    EXPECT_TRUE(std::filesystem::exists(path()));
}

// The cases fail at different stages: the text is not JSON, the top level is an array, the nesting
// is 100,000 deep, or saved_at is missing, empty, not a date or not a string. Without a readable
// saved_at the age is unknown, and that alone is no ground for deletion, even when creds also
// lacks fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableCacheIsKept,
    ::testing::Values(KeptCase{"JsonArray", R"([{"saved_at": "2024-01-01T00:00:00"}])"},
                      KeptCase{"InvalidJson", R"({"saved_at": )"},
                      KeptCase{"NestedTooDeep", R"({"saved_at": "2024-01-01T00:00:00", "creds": )" +
                                                    std::string(100000, '[') + std::string(100000, ']') + "}"},
                      KeptCase{"SavedAtMissing",
                               R"({"creds": {"refresh_token": "r", "client_id": "c", "client_secret": "s"}})"},
                      KeptCase{"SavedAtEmpty", R"({"saved_at": "", "creds": {"refresh_token": "r"}})"},
                      KeptCase{"SavedAtGarbage", R"({"saved_at": "yesterday", "creds": {"refresh_token": "r"}})"},
                      KeptCase{"SavedAtNumber", R"({"saved_at": 1700000000, "creds": {"refresh_token": "r"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CredentialCache, CredsNotAnObjectIsKept)
{
    // saved_at is fine here and creds is an array. That counts as a record not understood, so it
    // is kept, unlike an object with a missing field.
    write_cache(local_stamp(now), base::ordered_json::array({"r"}));
    EXPECT_FALSE(load_creds().has_value());
    EXPECT_TRUE(std::filesystem::exists(path()));
}

struct DeletedCase
{
    const char* name;
    // Changes one field of an otherwise valid login in place, so the outcome can be put down to
    // that field.
    std::function<void(base::ordered_json&)> spoil;
};

void PrintTo(const DeletedCase& c, std::ostream* os) { *os << c.name; }

class UnusableCacheIsDeleted : public CredentialCache, public ::testing::WithParamInterface<DeletedCase>
{
};

TEST_P(UnusableCacheIsDeleted, GivesNothingAndRemovesTheFile)
{
    auto creds = valid_creds(in_an_hour);
    GetParam().spoil(creds);
    // Saved one hour ago, well within the maximum age, so the age rule cannot be what removes the
    // file.
    write_cache(local_stamp(now.addSecs(-3600)), creds);
    EXPECT_FALSE(load_creds().has_value());
    EXPECT_FALSE(std::filesystem::exists(path()));
}

// The names become part of the test names, so they may hold letters and digits but no blanks or
// dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableCacheIsDeleted,
    ::testing::Values(DeletedCase{"RefreshTokenEmpty", [](auto& c) { c["refresh_token"] = ""; }},
                      DeletedCase{"RefreshTokenMissing", [](auto& c) { c.erase("refresh_token"); }},
                      DeletedCase{"ClientIdMissing", [](auto& c) { c.erase("client_id"); }},
                      DeletedCase{"ExpiryUnreadable", [](auto& c) { c["expiry"] = "soon"; }},
                      DeletedCase{"ScopesWrongType", [](auto& c) { c["scopes"] = 7; }},
                      // Granted without one of the two permissions, or from a record without scopes.
                      DeletedCase{"AnalyticsScopeMissing",
                                  [](auto& c) { c["scopes"] = {"https://www.googleapis.com/auth/youtube.readonly"}; }},
                      DeletedCase{"ScopesMissing", [](auto& c) { c.erase("scopes"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Expired, and the token endpoint is not reachable: no network at start. The login is
// kept as it was and handed out with its expired token.
TEST_F(CredentialCache, ExpiredWithoutNetworkIsKept)
{
    // The token ran out a minute ago, so loading needs a refresh, and the closed port makes that
    // refresh fail. A failed connection says nothing about the login itself, so deleting it would
    // force a new sign-in after each offline start.
    write_cache(local_stamp(now.addSecs(-3600)), valid_creds(QDateTime::currentDateTimeUtc().addSecs(-60)));
    const auto before = test::read_file(path());
    const auto creds = load_creds();
    ASSERT_TRUE(creds.has_value());
    EXPECT_TRUE(creds->expired());
    EXPECT_EQ(creds->refresh_token, "1//refresh");
    EXPECT_EQ(test::read_file(path()), before);
}

// The moment to measure age against is passed in, which makes the limit testable to the second.
// The accepted load has to come first, as the second one deletes the file.
TEST_F(CredentialCache, AgeRuleDeletesOnlyPastTheMaximum)
{
    const auto creds = valid_creds(in_an_hour);
    const QDateTime saved = QDateTime::fromString(QStringLiteral("2024-03-10T12:00:00"), Qt::ISODate);
    write_cache(local_stamp(saved), creds);
    EXPECT_TRUE(load_creds(saved.addDays(7)).has_value()) << "exactly the maximum age passes";
    EXPECT_TRUE(std::filesystem::exists(path()));
    EXPECT_FALSE(load_creds(saved.addDays(7).addSecs(1)).has_value());
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(CredentialCache, AgeRuleFollowsTheSetting)
{
    home.settings().AUTH_MAX_AGE_DAYS = 1;
    // The changed setting is put into effect by apply(), so it has to run before the load.
    home.apply();
    // One day and five seconds old: past a maximum of one day, yet far below the seven days that
    // apply without the setting.
    write_cache(local_stamp(now.addSecs(-86400 - 5)), valid_creds(in_an_hour));
    EXPECT_FALSE(load_creds().has_value());
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(CredentialCache, SavedAtInTheFutureOrAsDateOnlyIsAccepted)
{
    // A clock that was set back can leave a stamp ahead of now. The age is then negative, which is
    // not past the maximum.
    write_cache(local_stamp(now.addDays(30)), valid_creds(in_an_hour));
    EXPECT_TRUE(load_creds().has_value());
    write_cache(now.date().toString(Qt::ISODate).toStdString(), valid_creds(in_an_hour));
    EXPECT_TRUE(load_creds().has_value());
}

// The login's two stamps differ when they carry no offset: saved_at is the local time it was
// written in, expiry is UTC as Google's libraries write it. A zone half an hour off the hour
// keeps either mistake from hiding in a whole-hour or whole-day margin.
TEST_F(CredentialCache, StampsWithoutAnOffsetAreLocalForSavedAtAndUtcForExpiry)
{
    const test::ScopedTimeZone zone("Asia/Kolkata");  // +05:30 all year
    // Builds the expected moments in UTC directly, so they do not depend on the zone set above.
    const auto utc = [](int hour, int minute, int msec = 0) {
        return QDateTime(QDate(2024, 3, 10), QTime(hour, minute, 0, msec), Qt::UTC);
    };
    struct Row
    {
        const char* text;
        QDateTime saved_at;
        QDateTime expiry;
    };
    // Each text is used for both fields. 12:00 without an offset is 06:30 UTC as saved_at (12:00
    // less 5:30) but 12:00 UTC as expiry, and the bare date as saved_at is local midnight, 18:30
    // UTC the day before. With Z or an offset both fields name the same moment: 12:00+01:00 is
    // 11:00 UTC and 12:00-03:30 is 15:30 UTC.
    const Row rows[] = {
        {"2024-03-10T12:00:00", utc(6, 30), utc(12, 0)},
        {"2024-03-10T12:00:00.250", utc(6, 30, 250), utc(12, 0, 250)},
        {"2024-03-10", utc(0, 0).addSecs(-5 * 3600 - 1800), utc(0, 0)},
        {"2024-03-10T12:00:00Z", utc(12, 0), utc(12, 0)},
        {"2024-03-10T12:00:00+01:00", utc(11, 0), utc(11, 0)},
        {"2024-03-10T12:00:00-03:30", utc(15, 30), utc(15, 30)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto creds = valid_creds(in_an_hour);
        creds["expiry"] = row.text;
        const auto expiry = Credentials::from_authorized_user_info(creds).expiry;
        ASSERT_TRUE(expiry.has_value());
        // Milliseconds since the epoch compare the moments themselves, whatever zone each
        // QDateTime carries, and keep the .250 row exact.
        EXPECT_EQ(expiry->toMSecsSinceEpoch(), row.expiry.toMSecsSinceEpoch())
            << expiry->toUTC().toString(Qt::ISODateWithMs).toStdString();

        // Read as the moment it names, the login is exactly at its maximum age seven days on
        // and past it a second later.
        const QDateTime oldest = row.saved_at.addDays(7);
        // Written again for each row, because the last load of the row before removed the file.
        write_cache(row.text, valid_creds(in_an_hour));
        EXPECT_TRUE(load_creds(oldest).has_value());
        EXPECT_FALSE(load_creds(oldest.addSecs(1)).has_value());
    }
}

TEST_F(CredentialCache, SaveWritesTheRecordOwnerOnly)
{
    auto creds = Credentials::from_authorized_user_info(valid_creds(in_an_hour));
    save_creds(creds);
    EXPECT_EQ(file_mode(path()), 0600u);
    const auto doc = base::read_json_file(path());
    ASSERT_TRUE(doc.has_value());
    std::vector<std::string> keys;
    for (const auto& item : doc->items()) {
        keys.push_back(item.key());
    }
    // The order counts as well as the names: the ordered JSON type keeps keys as written.
    EXPECT_EQ(keys, (std::vector<std::string>{"saved_at", "creds"}));
    const auto saved_at = QDateTime::fromString(QString::fromStdString((*doc)["saved_at"].get<std::string>()),
                                                QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    ASSERT_TRUE(saved_at.isValid());
    // The stamp has whole seconds and is parsed as local time. Five seconds leave room for a slow
    // run, while a stamp written in UTC would be off by the zone's offset.
    EXPECT_LE(std::abs(saved_at.secsTo(QDateTime::currentDateTime())), 5);
    // The record reads back unchanged, unknown fields included.
    std::vector<std::string> creds_keys;
    for (const auto& item : (*doc)["creds"].items()) {
        creds_keys.push_back(item.key());
    }
    EXPECT_EQ(creds_keys, (std::vector<std::string>{"token", "refresh_token", "token_uri", "client_id", "client_secret",
                                                    "scopes", "universe_domain", "expiry"}));
    EXPECT_EQ((*doc)["creds"]["universe_domain"], "googleapis.com");
    EXPECT_EQ((*doc)["creds"]["expiry"], utc_stamp(in_an_hour));
    EXPECT_EQ(Credentials::from_authorized_user_info((*doc)["creds"]).to_json(), (*doc)["creds"]);
}

TEST_F(CredentialCache, ReplacingAWorldReadableFileMakesItOwnerOnly)
{
    test::write_file(path(), "{}");
    // Set explicitly so the start does not depend on the umask. Writing into an existing file
    // keeps its mode, so a save has to do more than replace the text.
    std::filesystem::permissions(path(), std::filesystem::perms(0644));
    save_creds(Credentials::from_authorized_user_info(valid_creds(in_an_hour)));
    EXPECT_EQ(file_mode(path()), 0600u);
}

TEST_F(CredentialCache, SaveFailureReachesTheCaller)
{
    // The file inside keeps the directory from being empty, so renaming a new file over it fails
    // too.
    test::write_file(home.dir() / "auth_cache.json" / "x", "");  // the cache path is a directory
    EXPECT_THROW(save_creds(Credentials::from_authorized_user_info(valid_creds(in_an_hour))), std::exception);
}

TEST_F(CredentialCache, DeleteWithoutAFileIsQuiet)
{
    EXPECT_NO_THROW(delete_creds());
    write_cache(local_stamp(now), valid_creds(in_an_hour));
    delete_creds();
    EXPECT_FALSE(std::filesystem::exists(path()));
}

}  // namespace
}  // namespace kavro::auth
