/*
 * Drives the configuration endpoints over loopback HTTP and checks both the answer and what is
 * left behind in the preferences, the log and the credentials file. A test first calls serve(),
 * which registers the resource and the login filter on one router and starts the server, and then
 * sends requests through call(). The fixture keeps hold of the same preferences object the
 * resource writes to, so a test can read a stored value without going through a second endpoint.
 * Refused requests are followed by a check that the earlier state survived. The last test
 * exercises the settings record alone, without a server.
 */
#include "rest/config/configuration_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>

#include "core/java_text.h"
#include "core/memory_preference_store.h"
#include "http/test_server.h"
#include "rest/auth/auth_test_support.h"
#include "testing/file_size_limit.h"

namespace tavo::rest {
namespace {

using geometry::ShotSize;
using http::testing::bhttp::verb;
using preferences::Flag;
using json = nlohmann::ordered_json;
using testing::basic;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogCapture;

// Usage analytics as the preferences switch it: keeps every switch.
class RecordingAnalyticsSwitch final : public core::AnalyticsService {
 public:
  // Switches are appended in the order they arrive, so a test can compare the whole sequence and
  // not just the final state.
  void update(bool enabled) override { updates.push_back(enabled); }
  std::vector<bool> updates;
};

// Holds copies of what the test needs, so an answer stays valid after the response it came from is
// gone.
struct Answer {
  int status;
  std::string body;
};

// The configuration resource behind the authentication filter and the REST frame on loopback, with the
// preferences in memory and the credentials file in a temporary folder.
class ConfigurationResourceTest : public http::testing::ServerTest {
 protected:
  // The order counts: the resource must exist before its routes are registered, the routes are in
  // place before start(), and the client needs what start() returns. TestErrorOnlyInDevelopment
  // calls this several times and stops and resets server_ in between.
  void serve(LaunchMode mode = LaunchMode::NORMAL) {
    resource_ = std::make_unique<ConfigurationResource>(preferences_, mode, filter_);
    api_.emplace(router(), "/api");
    resource_->registerRoutes(*api_);
    filter_.registerRoutes(*api_);
    client_.emplace(start());
  }
  // With an empty authorization the header is left out altogether, not sent with an empty value,
  // so the request is a true anonymous one. The content type is sent for GET and DELETE too.
  Answer call(verb method, const std::string& target, std::string body = "", const std::string& authorization = "") {
    auto response = authorization.empty()
                        ? client_->request(method, target, std::move(body), {{"Content-Type", "application/json"}})
                        : client_->request(method, target, std::move(body),
                                           {{"Content-Type", "application/json"}, {"Authorization", authorization}});
    return {static_cast<int>(response.result_int()), response.body()};
  }
  // A file that cannot be opened reads as an empty string, so a comparison against an earlier
  // non-empty content also notices a deleted file.
  std::string credentialsFile() const {
    std::ifstream in(dir_.path() / "user.properties");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Members are constructed in the order of declaration, and preferences_ is handed store_ and
  // analytics_, so both have to stay above it.
  core::MemoryPreferenceStore store_;
  RecordingAnalyticsSwitch analytics_;
  preferences::PreferencesService preferences_{store_, analytics_};
  // The filter gets its path at construction, before serve() runs; dir_ comes from the base class
  // and therefore exists by then.
  BasicAuthFilter filter_{dir_.path() / "user.properties"};
  // These three stay empty until serve(), because the resource needs the launch mode and the
  // client needs a running server.
  std::optional<RestApi> api_;
  std::unique_ptr<ConfigurationResource> resource_;
  std::optional<http::testing::TestClient> client_;
};

TEST_F(ConfigurationResourceTest, FreshProfileAnswersTheDefaults) {
  serve();
  // Compared as raw text, so the order of the flag names is checked as well as their presence.
  EXPECT_EQ(call(verb::get, "/api/config/flags").body,
            R"(["REACTIVATE_COMPONENTS_ON_STARTUP","SHOW_JOYSTICK_IN_QUICK_EDIT"])");
  // Both sides are parsed as doubles. A height written with the digits of a widened float, such as
  // 0.50937742, would not equal 0.5093774.
  auto heights = json::parse(call(verb::get, "/api/config/shotsize").body);
  EXPECT_EQ(heights, json::parse(R"({"CLOSE_UP": 0.5093774, "MEDIUM": 0.22909322, "WIDE": 0.07115133})"));
  EXPECT_EQ(call(verb::get, "/api/config/general-settings").body, R"({"horseDetectionScoreThreshold":0.7})");
  // Answered without a login, because a fresh profile has no credentials in force.
  EXPECT_EQ(call(verb::get, "/api/config/credentials").body, "false");
}

// The value is on for "true" in either case and off for other text such as "yes" or "1", which
// still answers 204. The flag name must match exactly, or the answer is 404.
TEST_F(ConfigurationResourceTest, FlagValuesAndNames) {
  serve();
  struct Case {
    std::string target;
    int status;
    bool gainControl;
  };
  // The cases share one profile and depend on their order: a 404 case expects the value the case
  // before it left. GAIN_CONTROL/true stores true, so gainControl/false and gain_control/false
  // must still find true.
  for (const auto& [target, status, gainControl] :
       {Case{"/api/config/flags/GAIN_CONTROL/TRUE", 204, true}, Case{"/api/config/flags/GAIN_CONTROL/yes", 204, false},
        Case{"/api/config/flags/GAIN_CONTROL/true", 204, true}, Case{"/api/config/flags/gainControl/false", 404, true},
        Case{"/api/config/flags/gain_control/false", 404, true},
        Case{"/api/config/flags/GAIN_CONTROL/1", 204, false}}) {
    SCOPED_TRACE(target);
    auto answer = call(verb::post, target);
    EXPECT_EQ(answer.status, status);
    // A 204 carries no body, while a 404 has to say something.
    EXPECT_EQ(answer.body.empty(), status == 204) << answer.body;
    EXPECT_EQ(preferences_.recallFlag(Flag::GAIN_CONTROL), gainControl);
  }
  call(verb::post, "/api/config/flags/GAIN_CONTROL/true");
  call(verb::post, "/api/config/flags/SHOW_JOYSTICK_IN_QUICK_EDIT/false");
  // GAIN_CONTROL is missing from the fresh list and has joined it; SHOW_JOYSTICK_IN_QUICK_EDIT was
  // on by default and has dropped out.
  EXPECT_EQ(call(verb::get, "/api/config/flags").body, R"(["REACTIVATE_COMPONENTS_ON_STARTUP","GAIN_CONTROL"])");
}

TEST_F(ConfigurationResourceTest, DataCollectionSwitchesAnalyticsAtOnce) {
  serve();
  LogCapture log;
  call(verb::post, "/api/config/flags/DATA_COLLECTION_ENABLED/true");
  call(verb::post, "/api/config/flags/DATA_COLLECTION_ENABLED/false");
  // The exact sequence shows that each request reached the analytics switch once, with no extra
  // call at start-up.
  EXPECT_THAT(analytics_.updates, ElementsAre(true, false));
  EXPECT_THAT(log.linesEndingWith("Saving DATA_COLLECTION_ENABLED: true"), ::testing::SizeIs(1)) << log.text();
  // Another flag must leave analytics alone, so the count stays at the two switches above.
  call(verb::post, "/api/config/flags/GAIN_CONTROL/true");
  EXPECT_EQ(analytics_.updates.size(), 2u);
}

// Covers the accepted range up to its upper end of 1, the way the numbers are written, and the
// reset to the defaults.
TEST_F(ConfigurationResourceTest, ShotSizesAreSetResetAndWrittenShort) {
  serve();
  LogCapture log;
  EXPECT_EQ(call(verb::post, "/api/config/shotsize?size=MEDIUM&diagonal=0.3").status, 204);
  EXPECT_THAT(log.linesEndingWith("Setting shot size target MEDIUM to 0.3"), ::testing::SizeIs(1)) << log.text();
  EXPECT_EQ(call(verb::post, "/api/config/shotsize?size=WIDE&diagonal=1").status, 204);
  EXPECT_EQ(call(verb::post, "/api/config/shotsize?size=CLOSE_UP&diagonal=0.0001").status, 204);
  auto body = call(verb::get, "/api/config/shotsize").body;
  // Parsing compares the values and accepts other spellings of them, so the two checks below look
  // at the raw text.
  EXPECT_EQ(json::parse(body), json::parse(R"({"CLOSE_UP": 1.0E-4, "MEDIUM": 0.3, "WIDE": 1.0})"));
  // 0.3 is not exact as a float; written as a widened double it would read 0.30000001192092896.
  EXPECT_THAT(body, ::testing::HasSubstr(R"("MEDIUM":0.3)"));
  EXPECT_THAT(body, ::testing::HasSubstr(R"("CLOSE_UP":1.0E-4)"));

  EXPECT_EQ(call(verb::delete_, "/api/config/shotsize").status, 204);
  // Read from the preferences directly, so the check does not depend on how the GET endpoint
  // reports a reset value.
  EXPECT_EQ(preferences_.recallShotSize(ShotSize::MEDIUM),
            preferences::PreferencesService::kDefaultMediumTargetHeadHeight);
  EXPECT_THAT(log.linesEndingWith("Resetting shot size targets to default values"), ::testing::SizeIs(1));
}

// Refusals answer 400 with a text and leave MEDIUM at its default, whichever parameter was wrong.
TEST_F(ConfigurationResourceTest, UnreadableShotSizesStoreNothing) {
  serve();
  struct Case {
    std::string target;
    int status;
  };
  // The cases cover a size in the wrong case, an unknown or absent size, and diagonals that are
  // absent, not numbers, not finite or out of range. 1.01 lies just above the accepted 1, and 1e39
  // exceeds the largest float of about 3.4e38.
  for (const auto& [target, status] :
       {Case{"/api/config/shotsize?size=medium&diagonal=0.3", 400}, Case{"/api/config/shotsize?size=HUGE", 400},
        Case{"/api/config/shotsize?size=MEDIUM&diagonal=big", 400},
        Case{"/api/config/shotsize?size=MEDIUM&diagonal=nan", 400},
        Case{"/api/config/shotsize?size=MEDIUM&diagonal=inf", 400}, Case{"/api/config/shotsize?size=MEDIUM", 400},
        Case{"/api/config/shotsize?size=MEDIUM&diagonal=-1", 400},
        Case{"/api/config/shotsize?size=MEDIUM&diagonal=1e39", 400},
        Case{"/api/config/shotsize?size=MEDIUM&diagonal=1.01", 400}, Case{"/api/config/shotsize?diagonal=0.3", 400}}) {
    SCOPED_TRACE(target);
    LogCapture log;
    auto answer = call(verb::post, target);
    EXPECT_EQ(answer.status, status);
    EXPECT_FALSE(answer.body.empty());
    EXPECT_EQ(preferences_.recallShotSize(ShotSize::MEDIUM),
              preferences::PreferencesService::kDefaultMediumTargetHeadHeight);
    // Picks the case without a size. The path itself contains "shotsize?", which does not match
    // because the search text includes the equals sign.
    if (target.find("size=") == std::string::npos) {
      EXPECT_EQ(answer.body, "Query parameter size is required");
      // The request is logged before the size is checked, so the missing size shows up as "null"
      // in the line.
      EXPECT_THAT(log.linesEndingWith("Setting shot size target null to 0.3"), ::testing::SizeIs(1));
    }
  }
}

// Both ends of the range are accepted, and the whole number 1 counts as a number just like 0.0.
TEST_F(ConfigurationResourceTest, GeneralSettingsAreStoredWhenTheyAreAScore) {
  serve();
  for (const auto& [body, stored] : {std::pair{R"({"horseDetectionScoreThreshold": 1})", 1.0f},
                                     std::pair{R"({"horseDetectionScoreThreshold": 0.0})", 0.0f}}) {
    SCOPED_TRACE(body);
    // A new capture for each body, so that the count of one refers to this request alone.
    LogCapture log;
    EXPECT_EQ(call(verb::post, "/api/config/general-settings", body).status, 204);
    EXPECT_EQ(preferences_.recallHorseDetectionScoreThreshold(), stored);
    EXPECT_THAT(
        log.linesEndingWith("Updating general settings: horseDetectionScoreThreshold=" + core::formatFloat(stored)),
        ::testing::SizeIs(1));
  }
  // The last accepted value was 0.0, and it is written with its decimal, not as 0.
  EXPECT_EQ(call(verb::get, "/api/config/general-settings").body, R"({"horseDetectionScoreThreshold":0.0})");
  // A threshold outside 0..1 would let every detection through or none.
  for (const char* value : {"1.5", "-1", "-5", "1e39"}) {
    auto answer = call(verb::post, "/api/config/general-settings",
                       std::string(R"({"horseDetectionScoreThreshold": )") + value + "}");
    EXPECT_EQ(answer.status, 400) << value;
    EXPECT_THAT(answer.body, ::testing::StartsWith("horseDetectionScoreThreshold must lie between 0 and 1, got "));
    // 0.0 is what the accepted requests above left behind, so a refused value that was clamped to
    // 1 or stored would show here.
    EXPECT_EQ(preferences_.recallHorseDetectionScoreThreshold(), 0.0f);
  }
}

TEST_F(ConfigurationResourceTest, GeneralSettingsWithoutTheNumberAreRefused) {
  serve();
  // Differs from the default of 0.7, so a refusal that resets the setting is told apart from one
  // that leaves it alone.
  preferences_.saveHorseDetectionScoreThreshold(0.5f);
  // An empty body has its own message. Valid JSON that is an empty object, an array or holds text
  // in place of the number shares the other one.
  for (const auto& [body, message] :
       {std::pair{"", "The request needs a JSON body"},
        std::pair{"{}", "The general settings need the number horseDetectionScoreThreshold"},
        std::pair{R"({"horseDetectionScoreThreshold": "high"})",
                  "The general settings need the number horseDetectionScoreThreshold"},
        std::pair{"[0.5]", "The general settings need the number horseDetectionScoreThreshold"}}) {
    SCOPED_TRACE(body);
    auto answer = call(verb::post, "/api/config/general-settings", body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, message);
    EXPECT_EQ(preferences_.recallHorseDetectionScoreThreshold(), 0.5f);
  }
}

TEST_F(ConfigurationResourceTest, CredentialsAreSetRequiredAndDeleted) {
  serve();
  LogCapture log;
  // Sent without a login, which works as long as no credentials are in force.
  EXPECT_EQ(call(verb::post, "/api/config/credentials", R"({"username": "crew", "password": "s3cret"})").status, 204);
  EXPECT_THAT(log.linesEndingWith("Updating user credentials (user=crew)"), ::testing::SizeIs(1));
  // The user name may be logged, the password may not.
  EXPECT_EQ(log.text().find("s3cret"), std::string::npos);
  // The file holds the name in plain text and a hash in place of the password.
  EXPECT_TRUE(credentialsFile().starts_with("crew=$pbkdf2-sha256$")) << credentialsFile();

  // From the moment the credentials are stored, the same request needs the login.
  EXPECT_EQ(call(verb::get, "/api/config/credentials").status, 401);
  EXPECT_EQ(call(verb::get, "/api/config/credentials", "", basic("crew:s3cret")).body, "true");

  // An empty body and a JSON null both mean delete.
  for (const char* body : {"", "null"}) {
    SCOPED_TRACE(body);
    // Puts credentials in force again for this round. In the second round there are none left, and
    // the login sent along does no harm.
    call(verb::post, "/api/config/credentials", R"({"username": "crew", "password": "s3cret"})", basic("crew:s3cret"));
    EXPECT_EQ(call(verb::post, "/api/config/credentials", body, basic("crew:s3cret")).status, 204);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "user.properties"));
    // Once the file is gone, the endpoint answers without a login again.
    EXPECT_EQ(call(verb::get, "/api/config/credentials").body, "false");
  }
  // The capture spans the whole test, so one line is expected for each of the two rounds.
  EXPECT_THAT(log.linesEndingWith("Deleting user credentials"), ::testing::SizeIs(2));
}

// A save or delete that fails answers 500 with what failed, and the credentials in force stay as they were.
TEST_F(ConfigurationResourceTest, CredentialsThatCannotBeStoredAnswerWhyAndKeepTheOldOnes) {
  const auto file = dir_.path() / "user.properties";
  const std::string update = R"({"username": "stage", "password": "n3wpass"})";
  // One way for storing to fail: prepare brings the obstacle about just before the request,
  // restore clears it straight after.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> restore;
    std::string body;  // empty: delete
    std::string answer;
    bool asRoot = true;  // false: root writes where this case forbids it
  };
  // The folder holds another one, so it can be neither overwritten by a file nor removed as an
  // empty folder could be.
  auto replaceByFolder = [&] {
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "inside");
  };
  auto removeFolder = [&] { std::filesystem::remove_all(file); };
  // Without write permission on the folder, its entries can still be read but not created, renamed
  // or deleted.
  auto readOnly = [&] {
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  };
  auto writable = [&] { std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all); };
  // The limit lasts as long as the object: emplace sets it and reset lifts it by destroying the
  // object.
  std::optional<tavo::testing::FileSizeLimit> fileSizeLimit;
  auto diskFull = [&] { fileSizeLimit.emplace(0); };
  auto diskFree = [&] { fileSizeLimit.reset(); };
  // Passing null as the new action makes sigaction report the current handler without changing it.
  auto fileSizeSignal = [] {
    struct sigaction current {};
    ::sigaction(SIGXFSZ, nullptr, &current);
    return current.sa_handler;
  };
  // Taken before a limit is set, to be compared at the end of the test.
  const auto signalBefore = fileSizeSignal();
  const std::string kept = "; the credentials in force stay as they were";
  const Case cases[] = {
      {"a folder at the path", replaceByFolder, removeFolder, update,
       "The credentials could not be saved to user.properties: Is a directory" + kept},
      {"a read-only folder", readOnly, writable, update,
       "The credentials could not be saved to user.properties: Permission denied" + kept, false},
      {"a full disk", diskFull, diskFree, update,
       "The credentials could not be saved to user.properties: The file-size limit of 0 bytes was reached (File too "
       "large)" +
           kept},
      {"delete with a folder at the path", replaceByFolder, removeFolder, "",
       "The credentials could not be deleted: user.properties is a folder that is not empty" + kept},
      {"delete in a read-only folder", readOnly, writable, "",
       "The credentials could not be deleted: Permission denied" + kept, false},
  };
  serve();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Permission bits do not hold root back, so those cases would not fail as expected when the
    // tests run as root.
    if (!c.asRoot && testing::leftOutForRoot(c.name, "root writes into a read-only folder")) continue;
    // Sent with the login, which passes whether or not credentials are in force yet.
    ASSERT_EQ(call(verb::post, "/api/config/credentials", R"({"username": "crew", "password": "s3cret"})",
                   basic("crew:s3cret"))
                  .status,
              204);
    LogCapture log;
    c.prepare();
    auto answer = call(verb::post, "/api/config/credentials", c.body, basic("crew:s3cret"));
    // Undone before the checks, because the requests below and the next case need a working
    // folder.
    c.restore();
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, c.answer);
    // The log has to give the same reason as the answer.
    EXPECT_TRUE(log.has("ERROR [tavo.rest]", "POST /api/config/credentials failed: " + c.answer)) << log.text();
    EXPECT_EQ(log.text().find("n3wpass"), std::string::npos);
    // Together these three show that a login is still required, that the old one passes and that
    // the new one does not. Where the case has put a folder in place of the file, the file is gone
    // by now, so the old login cannot come from reading it again.
    EXPECT_EQ(call(verb::get, "/api/config/credentials").status, 401);
    EXPECT_EQ(call(verb::get, "/api/config/credentials", "", basic("crew:s3cret")).body, "true");
    EXPECT_EQ(call(verb::get, "/api/config/credentials", "", basic("stage:n3wpass")).status, 401);
  }
  EXPECT_EQ(fileSizeSignal(), signalBefore) << "later tests of this process would not be signalled as usual";
}

TEST_F(ConfigurationResourceTest, CredentialsThatWouldBreakAuthenticationAreRefused) {
  serve();
  call(verb::post, "/api/config/credentials", R"({"username": "crew", "password": "s3cret"})");
  auto before = credentialsFile();
  // A colon separates name and password in a Basic login, and the equals sign separates them in
  // the file. The others are absent, empty, blank, of the wrong type, padded with spaces or
  // contain control or invisible characters.
  for (const char* body :
       {R"({"username": "", "password": "x"})", R"({"password": "x"})", R"({"username": "a:b", "password": "x"})",
        R"({"username": "a=b", "password": "x"})", R"({"username": "crew", "password": ""})", R"({"username": "crew"})",
        R"({"username": 5, "password": "x"})", "[1]", R"({"username": " ", "password": "x"})",
        R"({"username": "crew", "password": " "})",
        // Each would load as a damaged file, with an ERROR, or as another name than the one sent.
        R"({"username": "crew", "password": "\u00a0"})", R"({"username": "crew", "password": "\u200b"})",
        R"({"username": "crew", "password": "\n"})", R"({"username": "crew", "password": "\r\n"})",
        R"({"username": "\u3000", "password": "x"})", R"({"username": "\u2028", "password": "x"})",
        R"({"username": "\u0085", "password": "x"})", R"({"username": " crew", "password": "x"})",
        R"({"username": "crew ", "password": "x"})", R"({"username": "cr\u0000ew", "password": "x"})",
        R"({"username": "\u007f", "password": "x"})", R"({"username": "\ufeffcrew", "password": "x"})"}) {
    SCOPED_TRACE(body);
    auto answer = call(verb::post, "/api/config/credentials", body, basic("crew:s3cret"));
    EXPECT_EQ(answer.status, 400);
    EXPECT_FALSE(answer.body.empty());
    // The whole file is compared, so even storing the same password again under a new hash would
    // be noticed.
    EXPECT_EQ(credentialsFile(), before);
    EXPECT_EQ(call(verb::get, "/api/config/credentials", "", basic("crew:s3cret")).body, "true");
  }
}

// A name or password that no request header could carry would lock everyone out for good; refusing it also keeps
// its text out of the log, where a line holds a bounded part of it.
TEST_F(ConfigurationResourceTest, CredentialsTooLongForALoginAreRefusedAndNotLoggedInFull) {
  serve();
  call(verb::post, "/api/config/credentials", R"({"username": "crew", "password": "s3cret"})");
  auto before = credentialsFile();
  LogCapture log;
  // The first pair spells out its type, which lets the braced ones after it convert to the same
  // type. The million characters are there for the log check below.
  for (const auto& [username, password] : {std::pair{std::string(20'000, 'u'), std::string("x")},
                                           {std::string(1'000'000, 'u'), std::string("x")},
                                           {std::string("crew"), std::string(20'000, 'p')}}) {
    // Traces the lengths, since the texts themselves would flood a failure report.
    SCOPED_TRACE(std::to_string(username.size()) + " and " + std::to_string(password.size()));
    auto body = json{{"username", username}, {"password", password}}.dump();
    auto answer = call(verb::post, "/api/config/credentials", body, basic("crew:s3cret"));
    EXPECT_EQ(answer.status, 400);
    EXPECT_THAT(answer.body, ::testing::HasSubstr("at most"));
    EXPECT_EQ(credentialsFile(), before);
    EXPECT_EQ(call(verb::get, "/api/config/credentials", "", basic("crew:s3cret")).body, "true");
  }
  // Twice the limit leaves room for the rest of the line around the bounded text, and a failure
  // prints the first 200 characters.
  for (const auto& line : log.lines()) EXPECT_LT(line.size(), 2 * core::kMaxLoggedTextBytes) << line.substr(0, 200);
}

TEST_F(ConfigurationResourceTest, TestErrorOnlyInDevelopment) {
  // Outside development the endpoint answers 200 with a hint and raises no error.
  for (auto mode : {LaunchMode::NORMAL, LaunchMode::RUN, LaunchMode::TEST}) {
    SCOPED_TRACE(toString(mode));
    serve(mode);
    auto answer = call(verb::post, "/api/config/throwTestError");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "Only available in development mode");
    // The server has to be stopped and dropped here, so that the next serve() starts with a new
    // router and server.
    server_->stop();
    server_.reset();
  }
  serve(LaunchMode::DEVELOPMENT);
  LogCapture log;
  auto answer = call(verb::post, "/api/config/throwTestError");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body.find("This is a test error"), std::string::npos) << "the cause stays in the log";
  EXPECT_TRUE(log.has("ERROR [tavo.rest]", "This is a test error")) << log.text();
}

TEST(GeneralSettingsDtoTest, ComparesAsFloatsInATable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A plain float comparison would call NaN unequal to itself; here two NaNs are equal whatever
  // their sign, and their hashes have to agree.
  EXPECT_EQ(GeneralSettingsDto{nan}, GeneralSettingsDto{-nan});
  EXPECT_EQ(GeneralSettingsDto{nan}.hashCode(), GeneralSettingsDto{-nan}.hashCode());
  // The reverse of a plain comparison, where 0.0 and -0.0 are equal.
  EXPECT_NE(GeneralSettingsDto{0.0f}, GeneralSettingsDto{-0.0f});
  // The hash is the bit pattern of the float: 0.7f is stored as 0x3F333333.
  EXPECT_EQ(GeneralSettingsDto{0.7f}.hashCode(), 0x3F333333);
  EXPECT_EQ(GeneralSettingsDto{0.7f}.toString(), "GeneralSettingsDto[horseDetectionScoreThreshold=0.7]");
}

}  // namespace
}  // namespace tavo::rest
