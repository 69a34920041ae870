/*
 * Checks where the OAuth client configuration comes from: values built into the program, or a JSON
 * file found in one of several folders. The embedding tests pass base64 text straight in as
 * arguments. The file tests share a fixture that points the settings at a scratch home, write
 * client files that differ by their client_id, and read the path or the id back to see which
 * source won. Edits to the settings are followed by apply() before the next lookup, and a new test
 * has to keep that order.
 */
#include "config/client_config.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include "config/embedded.h"
#include "support/test_support.h"

namespace kavro::config {
namespace {

// Embedded values are expected in base64, so real-looking input has to be encoded first: "id"
// becomes "aWQ=".
std::string b64(const std::string& text) { return QByteArray::fromStdString(text).toBase64().toStdString(); }

// The two values are stored as they are passed in, already encoded, because a placeholder is plain
// text and must not go through b64().
struct PlaceholderCase
{
    // Doubles as the suffix of the test name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::string id_b64;
    std::string secret_b64;
    bool placeholder;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; otherwise a failure prints the raw bytes.
void PrintTo(const PlaceholderCase& c, std::ostream* os) { *os << c.name; }

class PlaceholderRule : public ::testing::TestWithParam<PlaceholderCase>
{
};

TEST_P(PlaceholderRule, EitherValueMakesTheBuildClientless)
{
    const auto& c = GetParam();
    EXPECT_EQ(config::is_placeholder(c.id_b64, c.secret_b64), c.placeholder);
    // Ties the two functions together: a configuration is built exactly when the pair is not a
    // placeholder.
    EXPECT_EQ(config::embedded_client_config(c.id_b64, c.secret_b64, "p").has_value(), !c.placeholder);
}

// One bad value is enough, whichever side it is on. "PLACEHOLDERxyz" shows that the match is not
// limited to one fixed string, and "placeholder" shows that case matters: it counts as real and
// still yields a configuration.
INSTANTIATE_TEST_SUITE_P(Values, PlaceholderRule,
                         ::testing::Values(PlaceholderCase{"BothReal", b64("id"), b64("secret"), false},
                                           PlaceholderCase{"IdPlaceholder", "PLACEHOLDER_ID", b64("secret"), true},
                                           PlaceholderCase{"SecretPlaceholder", b64("id"), "PLACEHOLDERxyz", true},
                                           PlaceholderCase{"LowerCaseIsReal", "placeholder", b64("secret"), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EmbeddedClientConfig, DecodesBothValuesIntoTheInstalledRecord)
{
    // The plus, the slash and the non-ASCII letter are in the decoded secret, so a decoder that
    // altered such characters or cut the UTF-8 sequence would show.
    const auto config = config::embedded_client_config(b64("123.apps.googleusercontent.com"), b64("s+cr/t\u00e9"),
                                                       "proj");
    // Has to stop the test here, since dereferencing an empty optional below is undefined.
    ASSERT_TRUE(config.has_value());
    const auto& installed = (*config)["installed"];
    // The keys are collected in iteration order, and ordered_json iterates in insertion order. The
    // comparison therefore pins the order of the fields as well as their names.
    std::vector<std::string> keys;
    for (const auto& item : installed.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "project_id", "auth_uri", "token_uri",
                                              "auth_provider_x509_cert_url", "client_secret", "redirect_uris"}));
    EXPECT_EQ(installed["client_id"], "123.apps.googleusercontent.com");
    EXPECT_EQ(installed["client_secret"], "s+cr/t\u00e9");
    EXPECT_EQ(installed["project_id"], "proj");
    EXPECT_EQ(installed["auth_uri"], "https://accounts.google.com/o/oauth2/auth");
    EXPECT_EQ(installed["token_uri"], "https://oauth2.googleapis.com/token");
    EXPECT_EQ(installed["auth_provider_x509_cert_url"], "https://www.googleapis.com/oauth2/v1/certs");
    EXPECT_EQ(installed["redirect_uris"], nlohmann::ordered_json::array({"http://localhost:8080/"}));
}

class ClientFileDiscovery : public ::testing::Test
{
protected:
    ClientFileDiscovery()
    {
        // The application folder is moved inside the scratch home, so a client file beside the
        // real program cannot be found. With the override cleared, a test sees one just when it
        // sets it.
        home.settings().PROJECT_ROOT = home.dir() / "app";
        home.settings().CLIENT_SECRET_OVERRIDE.reset();
        home.apply();
    }

    // The id is spliced into the JSON unescaped, so it must not contain quotes or backslashes.
    void put(const std::filesystem::path& path, const std::string& client_id)
    {
        test::write_file(path, R"({"installed": {"client_id": ")" + client_id + R"("}})");
    }

    test::ScopedHome home;
};

TEST_F(ClientFileDiscovery, EnvironmentFileWinsOverThePerUserFile)
{
    put(home.dir() / "elsewhere" / "mine.json", "from-env");
    // Both files exist, so the result shows precedence and not the absence of a rival.
    put(home.dir() / "client_secret.json", "from-user-dir");
    home.settings().CLIENT_SECRET_OVERRIDE = home.dir() / "elsewhere" / "mine.json";
    home.apply();
    EXPECT_EQ(client_secret_path(), home.dir() / "elsewhere" / "mine.json");
    // Passing nullopt means no embedded configuration, which would otherwise be used before the
    // file.
    EXPECT_EQ(get_oauth_client_config(std::nullopt)["installed"]["client_id"], "from-env");
}

TEST_F(ClientFileDiscovery, EnvironmentNamingNoFileIsPassedOver)
{
    home.settings().CLIENT_SECRET_OVERRIDE = home.dir() / "missing.json";
    home.apply();
    // Files are added from the lower priority to the higher, so each lookup has to switch to the
    // newcomer while the earlier file is still there.
    put(home.dir() / "app" / "client_secret.json", "from-app-dir");
    EXPECT_EQ(client_secret_path(), home.dir() / "app" / "client_secret.json");
    put(home.dir() / "client_secret.json", "from-user-dir");
    EXPECT_EQ(client_secret_path(), home.dir() / "client_secret.json");
}

// A client installed for every user (/etc/xdg/ProjectKavro), after the user's own; next to
// a binary in a system folder is not a place to look.
TEST_F(ClientFileDiscovery, SystemFoldersComeLastAndABinaryInOneIsNotSearchedBeside)
{
    home.settings().SYSTEM_CONFIG_DIRS = {home.dir() / "xdg1" / "ProjectKavro", home.dir() / "xdg2" / "ProjectKavro"};
    home.apply();
    // The first system folder gets no file, so the search has to go on to the second.
    put(home.dir() / "xdg2" / "ProjectKavro" / "client_secret.json", "for-everyone");
    EXPECT_EQ(client_secret_path(), home.dir() / "xdg2" / "ProjectKavro" / "client_secret.json");
    put(home.dir() / "app" / "client_secret.json", "from-app-dir");
    EXPECT_EQ(client_secret_path(), home.dir() / "app" / "client_secret.json");
    // The file in the app folder stays on disk; with the switch off it is passed over and the
    // system file is found again.
    home.settings().SEARCH_APPLICATION_DIR = false;
    home.apply();
    EXPECT_EQ(client_secret_path(), home.dir() / "xdg2" / "ProjectKavro" / "client_secret.json");
    // The list names places, not files that exist: xdg1 is in it though it is empty, and the
    // variable is in it though no override is set. The app folder is left out because its switch
    // is off.
    EXPECT_EQ(expected_client_secret_locations(),
              (std::vector<std::string>{"$PROJECT_KAVRO_CLIENT_SECRET", (home.dir() / "client_secret.json").string(),
                                        (home.dir() / "xdg1" / "ProjectKavro" / "client_secret.json").string(),
                                        (home.dir() / "xdg2" / "ProjectKavro" / "client_secret.json").string()}));
}

TEST_F(ClientFileDiscovery, EmbeddedConfigurationIsUsedBeforeAnyFile)
{
    put(home.dir() / "client_secret.json", "from-user-dir");
    const auto embedded = config::embedded_client_config(b64("built-in"), b64("s"), "p");
    EXPECT_EQ(get_oauth_client_config(embedded)["installed"]["client_id"], "built-in");
}

TEST_F(ClientFileDiscovery, NothingAnywhereRaisesTheSetupMessage)
{
    EXPECT_FALSE(client_secret_path().has_value());
    const auto locations = expected_client_secret_locations();
    // Guards the indexing below. No system folder is configured here, which leaves the variable,
    // the user folder and the app folder.
    ASSERT_EQ(locations.size(), 3u);
    EXPECT_EQ(locations[0], "$PROJECT_KAVRO_CLIENT_SECRET");
    EXPECT_EQ(locations[1], (home.dir() / "client_secret.json").string());
    EXPECT_EQ(locations[2], (home.dir() / "app" / "client_secret.json").string());
    try {
        get_oauth_client_config(std::nullopt);
        FAIL() << "no error";
    } catch (const MissingClientSecretError& e) {
        EXPECT_EQ(e.kind(), "MissingClientSecretError");
        // Compared whole, with the paths taken from the same list the lookup reports, so the
        // message and the search order cannot drift apart.
        const std::string expected =
            "No OAuth client credentials available.\n\n"
            "This build does not have credentials embedded (auth/_embedded still has placeholder values), and no "
            "fallback client_secret.json was found in:\n"
            "  - $PROJECT_KAVRO_CLIENT_SECRET\n"
            "  - " +
            locations[1] +
            "\n"
            "  - " +
            locations[2] +
            "\n\n"
            "If you are developing from source, see README.md \u2192 'Building from source' for how to obtain a "
            "Desktop OAuth client from Google Cloud and drop the JSON in one of the locations above.";
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

TEST_F(ClientFileDiscovery, UnparsableFileFailsWithoutQuotingItsContent)
{
    // The second was found by fuzzing: a number too large for a double escaped as the
    // JSON library's out_of_range, quoting the number, instead of a ClientConfigError.
    for (const char* text : {R"({"installed": {"client_secret": GOCSPX-leak)",
                             R"({"installed": {"client_id": 9991e4009999, "client_secret": "GOCSPX-leak"}})"}) {
        test::write_file(home.dir() / "client_secret.json", text);
        try {
            get_oauth_client_config(std::nullopt);
            // Records the failure without leaving the loop, so the other text is still tried.
            ADD_FAILURE() << "no error for " << text;
        } catch (const base::Error& e) {
            EXPECT_EQ(e.kind(), "ClientConfigError");
            // A JSON parse error from the library carries the last text it read, so passing its
            // message on could put a client secret into logs or dialogs.
            EXPECT_EQ(std::string(e.what()).find("GOCSPX"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("9991"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kavro::config
