#include "rest/auth/basic_auth_filter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <thread>

#include "http/test_server.h"
#include "rest/auth/auth_test_support.h"
#include "rest/auth/password_hash.h"
#include "rest/errors.h"
#include "rest/rest_api.h"
#include "rest/routing.h"
#include "testing/file_size_limit.h"

namespace tavo::rest {
namespace {
using namespace http::testing;
using testing::basic;
using testing::LogCapture;
using testing::upgradeStatus;

constexpr const char* kNoCredentials = "Blocked REST request because no credentials were provided.";
constexpr const char* kInvalid = "Blocked REST request because credentials are invalid.";
constexpr const char* kInfo = "INFO  [tavo.rest]";
constexpr const char* kWarn = "WARN  [tavo.rest]";
constexpr const char* kError = "ERROR [tavo.rest]";

// A WebSocket endpoint that only accepts; the tests look at the upgrade alone.
class SilentEndpoint : public http::WebSocketHandler {
 public:
  void onOpen(const std::shared_ptr<http::WebSocketConnection>&) override {}
  void onMessage(const std::shared_ptr<http::WebSocketConnection>&, const http::WebSocketMessage&) override {}
  void onClose(const std::shared_ptr<http::WebSocketConnection>&, std::uint16_t) override {}
};

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A server with one API route, the not-found routing, the start page and both WebSocket endpoints, all behind
// the filter over the credentials file of a temporary user folder.
class BasicAuthTest : public ServerTest {
 protected:
  std::filesystem::path credentials() const { return dir_.path() / "user.properties"; }

  BasicAuthFilter& filter() {
    if (!filter_) filter_ = std::make_unique<BasicAuthFilter>(credentials());
    return *filter_;
  }

  // Writes `content` as the whole file and loads it again.
  void reloadWith(const std::string& content) {
    std::ofstream(credentials(), std::ios::binary | std::ios::trunc) << content;
    filter().init();
  }

  std::uint16_t serve() {
    api_ = std::make_unique<RestApi>(router(), "/api");
    api_->get("/ping", [](const http::Request&) { return textResult("pong"); });
    api_->post("/ping", [](const http::Request&) { return noContent(); });
    Routing("/api").registerRoutes(*api_);
    router().setFallback([](const http::Request& request) -> std::optional<http::Response> {
      if (request.path != "/") return std::nullopt;
      return http::Response::text(200, "start page", "text/html");
    });
    router().addWebSocket("/ws", std::make_shared<SilentEndpoint>());
    router().addWebSocket("/audio/{deviceId}", std::make_shared<SilentEndpoint>());
    filter().registerRoutes(*api_);
    return start();
  }

  TestResponse get(const std::string& target, const std::string& authorization = {}) {
    TestClient client(server_->httpPort());
    if (authorization.empty()) return client.get(target);
    return client.get(target, {{"Authorization", authorization}});
  }

  std::unique_ptr<BasicAuthFilter> filter_;
  std::unique_ptr<RestApi> api_;
};

TEST_F(BasicAuthTest, WithoutFileEveryRequestPassesAndTheWarningComesOnce) {
  LogCapture log;
  auto port = serve();
  EXPECT_FALSE(filter().hasCredentials());
  EXPECT_EQ(get("/api/ping").result_int(), 200);
  EXPECT_EQ(get("/api/nothing").result_int(), 404);
  EXPECT_EQ(upgradeStatus(port, "/ws"), 101);
  auto warnings = log.linesEndingWith("No user.properties file found, authentication will be disabled.");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("WARN "), std::string::npos);
}

TEST_F(BasicAuthTest, LoadsOnlyAUsableFirstLine) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    bool enabled;  // authentication on: a user loaded, or a damaged file that refuses everyone
    const char* level;
    std::string logLine;
  };
  auto write = [](std::string content) {
    return [content](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << content; };
  };
  const Case cases[] = {
      {"missing", [](const std::filesystem::path&) {}, false, kWarn,
       "No user.properties file found, authentication will be disabled."},
      {"empty", write(""), false, kWarn, "User properties file is empty. Basic auth disabled."},
      {"empty first line", write("\nadmin=secret"), true, kError,
       "Invalid user properties file format. Expected format: username=password"},
      {"no equals", write("admin"), true, kError,
       "Invalid user properties file format. Expected format: username=password"},
      {"plain", write("admin=secret\r\nignored"), true, kInfo,
       "Loaded user properties (user=admin) from file: " + std::filesystem::absolute(credentials()).string()},
      {"a carriage return as the file's end", write("admin=secret\r"), true, kInfo,
       "Loaded user properties (user=admin) from file: " + std::filesystem::absolute(credentials()).string()},
      {"the longest first line", write("admin=" + std::string(BasicAuthFilter::kMaxLineBytes - 6, 's') + "\nx"), true,
       kInfo, "Loaded user properties (user=admin) from file: " + std::filesystem::absolute(credentials()).string()},
      {"a first line a byte longer", write("admin=" + std::string(BasicAuthFilter::kMaxLineBytes - 5, 's')), true,
       kError,
       "Invalid user properties file format: the first line is longer than 8192 bytes. Expected format: "
       "username=password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(credentials());
    c.prepare(credentials());
    LogCapture log;
    BasicAuthFilter filter(credentials());
    EXPECT_EQ(filter.hasCredentials(), c.enabled);
    EXPECT_TRUE(log.has(c.level, c.logLine)) << log.text();
    EXPECT_EQ(log.text().find("secret"), std::string::npos) << "the secret is never logged";
  }
}

// Latin text as an editor saves it in UTF-16.
std::string utf16(std::string_view text, bool littleEndian, bool byteOrderMark) {
  std::string bytes = byteOrderMark ? (littleEndian ? "\xff\xfe" : "\xfe\xff") : "";
  for (char c : text) {
    bytes += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return bytes;
}

TEST_F(BasicAuthTest, ADamagedFileKeepsTheApiClosedAndSaysHowToRecover) {
  const std::string recovery = "Every API request is refused until " +
                               std::filesystem::absolute(credentials()).string() +
                               " can be read: fix it (username=password on its first line) or delete it to turn "
                               "authentication off, then restart the server";
  struct Case {
    const char* name;
    std::string content;
    const char* firstError;
  };
  const Case cases[] = {
      {"cut before the equals sign", "admin",
       "Invalid user properties file format. Expected format: username=password"},
      {"first line empty", "\nadmin=secret", "Invalid user properties file format. Expected format: username=password"},
      // Any client sending an empty password, or an empty name, would get in.
      {"cut after the equals sign",
       "admin=", "Invalid user properties file format: the password is empty. Expected format: username=password"},
      {"byte-order mark, cut after the equals sign",
       "\xef\xbb\xbf"
       "admin=\r\n",
       "Invalid user properties file format: the password is empty. Expected format: username=password"},
      {"no user name", "=secret",
       "Invalid user properties file format: the user name is empty. Expected format: username=password"},
      // A login of blanks is as easy to send as an empty one.
      {"a blank after the equals sign",
       "admin= ", "Invalid user properties file format: the password is empty. Expected format: username=password"},
      {"a tab after the equals sign", "admin=\t\r\n",
       "Invalid user properties file format: the password is empty. Expected format: username=password"},
      {"blanks on both sides", " = ",
       "Invalid user properties file format: the user name is empty. Expected format: username=password"},
      // Blanks of any script, and characters of no width, are as invisible.
      {"a no-break space after the equals sign", "admin=\u00a0",
       "Invalid user properties file format: the password is empty. Expected format: username=password"},
      {"an ideographic space after the equals sign", "admin=\u3000",
       "Invalid user properties file format: the password is empty. Expected format: username=password"},
      {"a zero-width space after the equals sign", "admin=\u200b",
       "Invalid user properties file format: the password is empty. Expected format: username=password"},
      {"a next-line character after the equals sign", "admin=\u0085",
       "Invalid user properties file format: the password is empty. Expected format: username=password"},
      {"a no-break space as the user name", "\u00a0=secret",
       "Invalid user properties file format: the user name is empty. Expected format: username=password"},
      // Read up to it, the password would be "se" or nothing.
      {"a carriage return inside the password", "admin=se\rcret",
       "Invalid user properties file format: the first line holds a carriage return before its end. Expected "
       "format: username=password"},
      {"a carriage return right after the equals sign", "admin=\rsecret\r\n",
       "Invalid user properties file format: the first line holds a carriage return before its end. Expected "
       "format: username=password"},
      // Its line end's NUL follows the carriage return.
      {"UTF-16 with Windows line ends", utf16("admin=secret\r\n", true, true),
       "looks like UTF-16 text, which no typed login matches: save the file as UTF-8, or save the credentials again"},
  };
  filter();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    reloadWith(c.content);
    auto errors = log.linesAt(kError);
    EXPECT_EQ(errors.size(), 2u) << log.text();
    errors.resize(2);
    EXPECT_TRUE(errors[0].ends_with(c.firstError)) << errors[0];
    EXPECT_TRUE(errors[1].ends_with(recovery)) << errors[1];
  }
  serve();
  // Neither an empty user nor the text the file holds opens it.
  for (const std::string& authorization :
       {std::string(), basic(":"), basic("admin:secret"), basic("admin:"), basic(":secret"), basic("admin: "),
        basic("admin:\t"), basic(" : "), basic("admin:se"), basic("admin:\u200b"), basic("\u00a0:secret")}) {
    SCOPED_TRACE(authorization);
    EXPECT_EQ(get("/api/ping", authorization).result_int(), 401);
  }
  EXPECT_EQ(get("/").result_int(), 200);

  // Saving credentials mends the file without a restart.
  filter().updateCredentials({"admin", "secret"});
  EXPECT_EQ(get("/api/ping", basic("admin:secret")).result_int(), 200);
}

// A folder a bind mount left, a device or a broken link means credentials were set up: only nothing at the path, or
// an empty file, opens the API, after a reload as after a restart.
TEST_F(BasicAuthTest, OnlyNothingOrAnEmptyFileAtThePathLeavesTheApiOpen) {
  const auto file = std::filesystem::absolute(credentials()).string();
  const auto elsewhere = dir_.path() / "elsewhere";
  const std::string recovery = "Every API request is refused until " + file + " can be read";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    int status;              // of an API request without credentials
    std::string firstError;  // empty: no ERROR
    bool asRoot = true;      // false: root passes the permission check that makes this case
  };
  auto link = [](std::filesystem::path target) {
    return [target](const std::filesystem::path& at) { std::filesystem::create_symlink(target, at); };
  };
  const Case cases[] = {
      {"nothing", [](const std::filesystem::path&) {}, 200, ""},
      {"an empty file", [](const std::filesystem::path& at) { std::ofstream{at}; }, 200, ""},
      {"a link to a file with credentials",
       [&](const std::filesystem::path& at) {
         std::ofstream(elsewhere) << "admin=secret";
         std::filesystem::create_symlink(elsewhere, at);
       },
       401, ""},
      {"a folder", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); }, 401,
       "Failed to load user properties: " + file + " is a folder, not a file"},
      {"a named pipe", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, 401,
       "Failed to load user properties: " + file + " is a named pipe, not a file"},
      {"a link to a device", link("/dev/null"), 401,
       "Failed to load user properties: " + file + " is a device, not a file"},
      {"a dangling link", link(dir_.path() / "gone"), 401,
       "Failed to load user properties: " + file + " is a symbolic link to nothing"},
      {"a link to itself", link(credentials()), 401,
       "Failed to load user properties: cannot read the status of " + file + ": Too many levels of symbolic links"},
      {"a folder that may not be searched",
       [&](const std::filesystem::path&) {
         std::ofstream(credentials()) << "admin=secret";
         std::filesystem::permissions(dir_.path(), std::filesystem::perms::none);
       },
       401, "Failed to load user properties: cannot read the status of " + file + ": Permission denied", false},
  };
  serve();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.asRoot && testing::leftOutForRoot(c.name, "root searches a folder without the permission")) continue;
    std::filesystem::remove_all(credentials());
    std::filesystem::remove_all(elsewhere);
    c.prepare(credentials());
    LogCapture log;
    filter().init();
    BasicAuthFilter restarted(credentials());
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);

    EXPECT_EQ(get("/api/ping").result_int(), c.status);
    EXPECT_EQ(restarted.basicAuthFilter({}).has_value(), c.status == 401);
    auto errors = log.linesAt(kError);
    if (c.firstError.empty()) {
      EXPECT_TRUE(errors.empty()) << log.text();
      if (c.status == 401) {
        EXPECT_EQ(get("/api/ping", basic("admin:secret")).result_int(), 200);
      }
    } else {
      EXPECT_EQ(errors.size(), 4u) << log.text();  // the cause and the way out, from each filter
      errors.resize(2);
      EXPECT_TRUE(errors[0].ends_with(c.firstError)) << errors[0];
      EXPECT_NE(errors[1].find(recovery), std::string::npos) << errors[1];
      EXPECT_EQ(get("/api/ping", basic("admin:secret")).result_int(), 401);
    }
  }
}

// Bytes this process has passed through read(2) and its kin so far.
std::optional<std::uint64_t> bytesRead() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    std::uint64_t value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

// A huge file without a line end, as a disk error or a wrong copy leaves it, costs only the bound at each start
// and keeps the API closed, whether it lies at the path or a link there leads to it.
TEST_F(BasicAuthTest, AFirstLineLongerThanAnyLoginIsReadOnlyToTheBoundAndKeepsTheApiClosed) {
  const auto huge = dir_.path() / "huge";
  std::ofstream(huge, std::ios::binary) << "admin=secret";
  std::filesystem::resize_file(huge, 64 << 20);  // sparse: NULs up to 64 MiB
  const std::string recovery =
      "Every API request is refused until " + std::filesystem::absolute(credentials()).string() + " can be read";
  for (bool viaLink : {false, true}) {
    SCOPED_TRACE(viaLink ? "a link to the file" : "the file");
    std::filesystem::remove(credentials());
    if (viaLink) {
      std::filesystem::create_symlink(huge, credentials());
    } else {
      std::filesystem::create_hard_link(huge, credentials());
    }
    LogCapture log;
    auto before = bytesRead();
    ASSERT_TRUE(before) << "/proc/self/io has no rchar";
    BasicAuthFilter loaded(credentials());
    EXPECT_LT(*bytesRead() - *before, 1u << 20);
    EXPECT_TRUE(loaded.hasCredentials());
    EXPECT_TRUE(loaded.basicAuthFilter({}).has_value());
    EXPECT_TRUE(loaded.basicAuthFilter({{"Authorization", basic("admin:secret")}}).has_value());
    auto errors = log.linesAt(kError);
    ASSERT_EQ(errors.size(), 2u) << log.text();
    EXPECT_TRUE(
        errors[0].ends_with("Invalid user properties file format: the first line is longer than 8192 bytes. "
                            "Expected format: username=password"))
        << errors[0];
    EXPECT_NE(errors[1].find(recovery), std::string::npos) << errors[1];
  }
}

// Every first line that loads can be sent as a login, in Base64 beside what a browser sends with it, through the
// server's header limit; none is locked out without a word.
TEST_F(BasicAuthTest, TheLongestFirstLineThatLoadsCanStillLogIn) {
  const std::string password(BasicAuthFilter::kMaxLineBytes - 6, 'p');
  std::ofstream(credentials(), std::ios::binary) << "admin=" << password;
  LogCapture log;
  serve();
  EXPECT_TRUE(log.linesAt(kError).empty()) << log.text();
  TestClient client(server_->httpPort());
  auto answer = client.get("/api/ping", {{"Authorization", basic("admin:" + password)},
                                         {"User-Agent", std::string(300, 'a')},
                                         {"Accept", std::string(200, 'b')},
                                         {"Cookie", std::string(3 * 1024, 'c')}});
  EXPECT_EQ(answer.result_int(), 200);
}

// Lines that load, kept as they are, but that no login as a user types it matches: each said with the way out.
TEST_F(BasicAuthTest, CredentialLinesThatNoTypedLoginMatchesAreSaid) {
  const auto file = std::filesystem::absolute(credentials()).string();
  struct Case {
    const char* name;
    std::string content;
    std::string login;  // the login a user would type
    int status;         // what it gets
    std::string error;  // empty: none
  };
  const std::string blanks =
      " begins or ends with blanks, which a login then has to carry as well: remove the blanks around \"=\" and at "
      "both ends of the line, or save the credentials again";
  const std::string control =
      " holds a control character (such as NUL), which no typed login holds: remove it, or save the credentials "
      "again";
  const std::string utf16Said =
      " looks like UTF-16 text, which no typed login matches: save the file as UTF-8, or save the credentials again";
  const Case cases[] = {
      // Written by editors on Windows; shown raw, the log line would look right.
      {"byte-order mark",
       "\xef\xbb\xbf"
       "admin=secret",
       "admin:secret", 200, ""},
      {"colon in the user name", "ad:min=secret", "ad:min:secret", 401,
       "The user name in " + file +
           " holds \":\", where a login's user name ends, so no login can match it: save the credentials again with "
           "a name without \":\", or delete the file to turn authentication off"},
      {"blanks around the user name", " admin =secret", "admin:secret", 401, "The user name in " + file + blanks},
      {"blanks around both", "  admin = pw  ", "admin:pw", 401, "The user name and password in " + file + blanks},
      {"blanks after the password", "admin=pw\t", "admin:pw", 401, "The password in " + file + blanks},
      // Only the first mark is the editor's; a second one is part of the name.
      {"two byte-order marks",
       "\xef\xbb\xbf\xef\xbb\xbf"
       "admin=secret",
       "admin:secret", 401,
       "The user name in " + file +
           " begins with a second byte-order mark, which no typed login holds: save the file as UTF-8 without a "
           "byte-order mark, or save the credentials again"},
      {"NUL after the password", std::string("admin=secret\0\n", 14), "admin:secret", 401,
       "The password in " + file + control},
      {"NUL in both", std::string("ad\0min=sec\0ret", 14), "admin:secret", 401,
       "The user name and password in " + file + control},
      // Saved as UTF-16 by an editor: the NULs are its encoding, not damage to remove.
      {"UTF-16 little-endian with its byte-order mark", utf16("admin=secret\n", true, true), "admin:secret", 401,
       "The credentials file " + file + utf16Said},
      {"UTF-16 big-endian with its byte-order mark", utf16("admin=secret\n", false, true), "admin:secret", 401,
       "The credentials file " + file + utf16Said},
      {"UTF-16 without a byte-order mark", utf16("admin=secret\n", true, false), "admin:secret", 401,
       "The credentials file " + file + utf16Said},
  };
  serve();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    reloadWith(c.content);
    EXPECT_EQ(get("/api/ping").result_int(), 401);
    EXPECT_EQ(get("/api/ping", basic(c.login)).result_int(), c.status);
    auto errors = log.linesAt(kError);
    if (c.error.empty()) {
      EXPECT_TRUE(errors.empty()) << log.text();
      EXPECT_EQ(log.linesEndingWith("Loaded user properties (user=admin) from file: " + file).size(), 1u) << log.text();
    } else {
      EXPECT_EQ(errors.size(), 1u) << log.text();
      errors.resize(1);
      EXPECT_TRUE(errors[0].ends_with(c.error)) << errors[0];
    }
  }
  // Kept as they load: the login that carries the blanks gets in.
  reloadWith("  admin = pw  ");
  EXPECT_EQ(get("/api/ping", basic("  admin : pw  ")).result_int(), 200);
}

TEST_F(BasicAuthTest, RefusesEveryApiRequestWithoutValidCredentialsBeforeRouting) {
  std::ofstream(credentials()) << "admin=se=cret";  // an older plain file: the password is "se=cret"
  serve();
  struct Case {
    const char* target;
    std::string authorization;
    int status;
    const char* logLine;  // nullptr: the request passes without a line of the filter
  };
  const Case cases[] = {
      {"/api/ping", "", 401, kNoCredentials},
      {"/api/ping", basic("admin:se=cret"), 200, nullptr},
      {"/api/ping", "Basic   " + core::encodeBase64("admin:se=cret") + " \t", 200, nullptr},
      {"/api/ping", "basic " + core::encodeBase64("admin:se=cret"), 200, nullptr},
      {"/api/ping", "BASIC " + core::encodeBase64("admin:se=cret"), 200, nullptr},
      {"/api/ping", "Basicx " + core::encodeBase64("admin:se=cret"), 401, kNoCredentials},
      {"/api/ping", "Bearer abc", 401, kNoCredentials},
      {"/api/ping", "Basic", 401, kNoCredentials},
      {"/api/ping", basic("admin:se"), 401, kInvalid},
      {"/api/ping", basic("Admin:se=cret"), 401, kInvalid},
      {"/api/ping", basic("admin se=cret"), 401, kInvalid},
      {"/api/ping", "Basic not*base64", 401, kInvalid},
      {"/api/ping", basic("admin:se=cret "), 401, kInvalid},
      {"/api/nothing", "", 401, kNoCredentials},
      {"/api/nothing", basic("admin:se=cret"), 404, nullptr},
      {"/api", "", 401, kNoCredentials},
      {"/apix", "", 401, kNoCredentials},
      {"/", "", 200, nullptr},
      {"/some/page", "", 200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " with '" + c.authorization + "'");
    LogCapture log;
    auto response = get(c.target, c.authorization);
    EXPECT_EQ(response.result_int(), c.status);
    if (c.status == 401) {
      EXPECT_EQ(response.body(), "");
      EXPECT_EQ(response[boost::beast::http::field::www_authenticate], R"(Basic realm="TavoSuite", charset="UTF-8")");
    }
    auto lines = log.lines();
    if (c.logLine) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("INFO  [tavo.rest]"), std::string::npos) << lines[0];
      EXPECT_TRUE(lines[0].ends_with(c.logLine)) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
  }
  TestClient client(server_->httpPort());
  for (auto method : {boost::beast::http::verb::post, boost::beast::http::verb::delete_}) {
    EXPECT_EQ(client.request(method, "/api/ping", "").result_int(), 401);
  }
}

TEST_F(BasicAuthTest, WebSocketUpgradesNeedTheSameCredentials) {
  std::ofstream(credentials()) << "admin=secret";
  auto port = serve();
  for (const char* target : {"/ws", "/audio/7"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(upgradeStatus(port, target), 401);
    EXPECT_EQ(upgradeStatus(port, target, basic("admin:wrong")), 401);
    EXPECT_EQ(upgradeStatus(port, target, basic("admin:secret")), 101);
  }
}

TEST_F(BasicAuthTest, UpdateStoresAHashAndReplacesTheOldCredentials) {
  std::ofstream(credentials()) << "admin=old";
  serve();
  EXPECT_EQ(get("/api/ping", basic("admin:old")).result_int(), 200);  // now remembered as valid

  LogCapture log;
  filter().updateCredentials({"operator", "n3w:pass"});
  auto stored = readFile(credentials());
  EXPECT_TRUE(stored.starts_with("operator=$pbkdf2-sha256$200000$")) << stored;
  EXPECT_EQ(stored.find("n3w"), std::string::npos);
  EXPECT_EQ(stored.find('\n'), std::string::npos);
  EXPECT_EQ(std::filesystem::status(credentials()).permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::none);
  auto saved = log.linesEndingWith("Saved user properties (user=operator) to file: " +
                                   std::filesystem::absolute(credentials()).string());
  EXPECT_EQ(saved.size(), 1u) << log.text();
  EXPECT_EQ(log.text().find("n3w"), std::string::npos);

  EXPECT_EQ(get("/api/ping", basic("admin:old")).result_int(), 401);
  EXPECT_EQ(get("/api/ping", basic("operator:n3w:pass")).result_int(), 200);
  EXPECT_EQ(get("/api/ping", basic("operator:n3w")).result_int(), 401);

  // A reload reads the hash back (as after a restart).
  BasicAuthFilter reloaded(credentials());
  EXPECT_FALSE(reloaded.basicAuthFilter({{"Authorization", basic("operator:n3w:pass")}}));
  EXPECT_TRUE(reloaded.basicAuthFilter({{"Authorization", basic("operator:other")}}));
}

TEST_F(BasicAuthTest, RefusesCredentialsThatWouldTurnAuthenticationOffOrLockEveryoneOut) {
  std::ofstream(credentials()) << "admin=secret";
  const std::string longestName(BasicAuthFilter::kMaxUsernameBytes, 'u');
  const std::string longestPassword(BasicAuthFilter::kMaxPasswordBytes, 'p');
  const std::string noName = "The user name must not be empty";
  const std::string noPassword = "The password must not be empty";
  const std::string nameTooLong = "The user name must be at most 255 bytes long";
  const std::vector<std::pair<core::UserPassCredentials, std::string>> refused = {
      {{"ad\nmin", "x"}, "The user name must not contain a line break"},
      {{"", "x"}, noName},
      {{std::nullopt, "x"}, noName},
      // Blanks alone are refused as nothing is: a file with a name of them reads as damaged.
      {{" ", "x"}, noName},
      {{" \t ", "x"}, noName},
      {{"ad:min", "x"}, "The user name must not contain \":\" or \"=\""},
      {{"ad=min", "x"}, "The user name must not contain \":\" or \"=\""},
      {{"admin", ""}, noPassword},
      {{"admin", std::nullopt}, noPassword},
      {{"admin", " "}, noPassword},
      {{"admin", "\t\t"}, noPassword},
      {{longestName + "u", "x"}, nameTooLong},
      {{"admin", longestPassword + "p"}, "The password must be at most 1024 bytes long"},
      {{std::string(20'000, 'u'), "x"}, nameTooLong},
      // Blanks of other scripts and characters of no width are blanks too.
      {{"\u00a0", "x"}, noName},
      {{"\u3000", "x"}, noName},
      {{"admin", "\u00a0"}, noPassword},
      {{"admin", "\u200b"}, noPassword},
      {{"admin", "\u2060\ufeff"}, noPassword},
      // A line break of any kind would end or cut the line the file holds.
      {{"admin", "\n"}, "The password must not contain a line break"},
      {{"admin", "\r"}, "The password must not contain a line break"},
      {{"admin", "\r\n"}, "The password must not contain a line break"},
      {{"admin", " \n "}, "The password must not contain a line break"},
      {{"admin", "se\u2029cret"}, "The password must not contain a line break"},
      {{"\u2028", "x"}, "The user name must not contain a line break"},
      {{"\u0085", "x"}, "The user name must not contain a line break"},
      {{"ad\rmin", "x"}, "The user name must not contain a line break"},
      // The loader would say each of these at ERROR, with the advice to save the credentials again.
      {{std::string("adm\0in", 6), "x"}, "The user name must not contain a control character"},
      {{std::string(1, '\0'), "x"}, "The user name must not contain a control character"},
      {{"adm\x1bin", "x"}, "The user name must not contain a control character"},
      {{"\x7f", "x"}, "The user name must not contain a control character"},
      {{"ad\tmin", "x"}, "The user name must not contain a control character"},
      {{"adm\u0090in", "x"}, "The user name must not contain a control character"},
      {{"admin", std::string("pass\0word", 9)}, "The password must not contain a control character"},
      {{" admin", "x"}, "The user name must not begin or end with a blank"},
      {{"admin ", "x"}, "The user name must not begin or end with a blank"},
      {{"admin\u3000", "x"}, "The user name must not begin or end with a blank"},
      {{"admin", " secret"}, "The password must not begin or end with a blank"},
      {{"admin", "secret\u00a0"}, "The password must not begin or end with a blank"},
      // A leading one would even be dropped as the file's own mark on reading.
      {{"\ufeffadmin", "x"},
       "The user name must not contain an invisible format character (such as a byte-order mark)"},
      {{"ad\u200bmin", "x"},
       "The user name must not contain an invisible format character (such as a byte-order mark)"},
      {{"admin", "se\u200ecret"},
       "The password must not contain an invisible format character (such as a byte-order mark)"},
  };
  for (const auto& [candidate, message] : refused) {
    SCOPED_TRACE(candidate.encode());
    try {
      filter().updateCredentials(candidate);
      ADD_FAILURE() << "stored";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), message);
    }
    EXPECT_EQ(readFile(credentials()), "admin=secret");
    EXPECT_TRUE(filter().hasCredentials());
  }
  // What the rules leave: colons and equals signs in the password, blanks inside the name or the password, and
  // letters of any script. Each loads back without a word at ERROR and takes its login.
  const std::vector<core::UserPassCredentials> stored = {
      {"stage crew", "a=b:c"}, {"r\u00e9gie", "pass word"}, {"\u821e\u53f0", "\u5bc6\u7801 \U0001f511"}};
  for (const auto& candidate : stored) {
    SCOPED_TRACE(candidate.encode());
    LogCapture log;
    filter().updateCredentials(candidate);
    BasicAuthFilter reloaded(credentials());
    EXPECT_TRUE(log.linesAt(kError).empty()) << log.text();
    EXPECT_FALSE(reloaded.basicAuthFilter({{"Authorization", basic(candidate.encode())}}));
  }

  // The longest allowed still make a header that a request carries through the server.
  filter().updateCredentials({longestName, longestPassword});
  serve();
  EXPECT_EQ(get("/api/ping", basic(longestName + ":" + longestPassword)).result_int(), 200);
}

TEST_F(BasicAuthTest, FailedSaveSaysSoAndKeepsTheCredentialsInForce) {
  std::ofstream(credentials()) << "admin=secret";
  filter();
  std::filesystem::remove(credentials());
  std::filesystem::create_directories(credentials() / "inside");  // cannot be replaced by a file
  LogCapture log;
  try {
    filter().updateCredentials({"operator", "n3w"});
    FAIL() << "a failed save returned normally";
  } catch (const FailedOperationError& error) {
    EXPECT_STREQ(error.what(),
                 "The credentials could not be saved to user.properties: Is a directory; the credentials in force "
                 "stay as they were");
  }
  EXPECT_TRUE(
      log.has(kError, "Failed to save user properties: cannot replace " + credentials().string() + ": Is a directory"))
      << log.text();
  EXPECT_FALSE(filter().basicAuthFilter({{"Authorization", basic("admin:secret")}}));
  EXPECT_TRUE(filter().basicAuthFilter({{"Authorization", basic("operator:n3w")}}));
  EXPECT_TRUE(std::filesystem::is_directory(credentials() / "inside"));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("user.properties.")) << "temporary file left behind";
  }
}

// A limit (here the process's file-size limit, as a service manager sets it) is named as what to mend, in the
// answer and in the log, and the credentials in force stay.
TEST_F(BasicAuthTest, ASaveStoppedByAFileSizeLimitNamesTheLimit) {
  std::ofstream(credentials()) << "admin=secret";
  filter();
  LogCapture log;
  std::string answer;
  {
    tavo::testing::FileSizeLimit limit(16);
    try {
      filter().updateCredentials({"operator", "n3w"});
    } catch (const FailedOperationError& error) {
      answer = error.what();
    }
  }
  EXPECT_EQ(answer,
            "The credentials could not be saved to user.properties: The file-size limit of 16 bytes was reached (File "
            "too large); the credentials in force stay as they were");
  auto errors = log.linesAt(kError);
  ASSERT_EQ(errors.size(), 1u) << log.text();
  EXPECT_NE(
      errors[0].find("Failed to save user properties: The file-size limit of 16 bytes was reached (cannot write " +
                     credentials().string() + "."),
      std::string::npos)
      << errors[0];
  EXPECT_TRUE(errors[0].ends_with(": File too large)")) << errors[0];
  EXPECT_FALSE(filter().basicAuthFilter({{"Authorization", basic("admin:secret")}}))
      << "the old login no longer passes";
  EXPECT_EQ(readFile(credentials()), "admin=secret");
}

TEST_F(BasicAuthTest, DeleteTurnsAuthenticationOff) {
  std::ofstream(credentials()) << "admin=secret";
  serve();
  EXPECT_EQ(get("/api/ping").result_int(), 401);
  {
    LogCapture log;
    filter().deleteCredentials();
    EXPECT_TRUE(log.has(kInfo, "Deleted user properties file: " + credentials().string())) << log.text();
  }
  EXPECT_FALSE(filter().hasCredentials());
  EXPECT_FALSE(std::filesystem::exists(credentials()));
  EXPECT_EQ(get("/api/ping").result_int(), 200);

  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string logLine;
  };
  const Case cases[] = {
      {"no file", [] {}, "Failed to delete user properties file: " + credentials().string()},
      {"empty folder", [&] { std::filesystem::create_directory(credentials()); },
       "Deleted user properties file: " + credentials().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    LogCapture log;
    filter().deleteCredentials();
    EXPECT_TRUE(log.has(c.logLine.starts_with("Deleted") ? kInfo : kError, c.logLine)) << log.text();
    EXPECT_FALSE(filter().hasCredentials());
  }

  // What cannot be deleted keeps the credentials that were in force.
  filter().updateCredentials({"admin", "secret"});
  std::filesystem::remove(credentials());
  std::filesystem::create_directories(credentials() / "inside");
  LogCapture log;
  EXPECT_THROW(filter().deleteCredentials(), FailedOperationError);
  EXPECT_TRUE(log.has(kError, "User file is a non-empty directory: " + credentials().string())) << log.text();
  EXPECT_TRUE(filter().hasCredentials());
  EXPECT_EQ(get("/api/ping").result_int(), 401);
  EXPECT_EQ(get("/api/ping", basic("admin:secret")).result_int(), 200);
}

TEST_F(BasicAuthTest, RepeatedHeadersAreJudgedWithoutDerivingTheHashAgain) {
  filter().updateCredentials({"admin", "secret"});
  serve();
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(PasswordHash::matches("secret", readFile(credentials()).substr(6)));
  auto oneDerivation = std::chrono::steady_clock::now() - started;

  TestClient client(server_->httpPort());
  auto header = basic("admin:secret");
  auto wrong = basic("admin:wrong");
  EXPECT_EQ(client.get("/api/ping", {{"Authorization", header}}).result_int(), 200);
  EXPECT_EQ(client.get("/api/ping", {{"Authorization", wrong}}).result_int(), 401);
  started = std::chrono::steady_clock::now();
  constexpr int kRequests = 40;
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(client.get("/api/ping", {{"Authorization", i % 2 ? wrong : header}}).result_int(), i % 2 ? 401 : 200);
  }
  // Deriving each time would take kRequests derivations.
  EXPECT_LT(std::chrono::steady_clock::now() - started, oneDerivation * (kRequests / 4));
}

// Only a header accepted before may be judged on an I/O thread: a refusal logs and a new header hashes.
TEST_F(BasicAuthTest, OnlyARememberedAcceptanceOrNoCredentialsFileLeavesTheCheckNonBlocking) {
  EXPECT_FALSE(filter().mayBlock({}));
  filter().updateCredentials({"admin", "secret"});
  http::Headers good{{"Authorization", basic("admin:secret")}};
  http::Headers wrong{{"Authorization", basic("admin:wrong")}};
  EXPECT_TRUE(filter().mayBlock({}));
  EXPECT_TRUE(filter().mayBlock(good));
  EXPECT_FALSE(filter().basicAuthFilter(good));
  EXPECT_FALSE(filter().mayBlock(good));
  EXPECT_TRUE(filter().basicAuthFilter(wrong));
  EXPECT_TRUE(filter().mayBlock(wrong));
  filter().deleteCredentials();
  EXPECT_FALSE(filter().mayBlock(wrong));
}

TEST_F(BasicAuthTest, UnknownUsersCostAsMuchAsWrongPasswords) {
  filter().updateCredentials({"admin", "secret"});
  serve();
  TestClient client(server_->httpPort());
  // Each header new, so none is answered from remembered verdicts; the median of five against noise.
  int n = 0;
  auto median = [&](const std::string& user) {
    std::vector<std::chrono::steady_clock::duration> times;
    for (int i = 0; i < 5; ++i) {
      auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(client.get("/api/ping", {{"Authorization", basic(user + ":wrong" + std::to_string(n++))}}).result_int(),
                401);
      times.push_back(std::chrono::steady_clock::now() - started);
    }
    std::ranges::sort(times);
    return times[2];
  };
  auto wrongPassword = median("admin");
  auto unknownUser = median("nobody");
  EXPECT_GT(unknownUser * 4, wrongPassword)
      << std::chrono::duration<double, std::milli>(unknownUser).count() << " ms against "
      << std::chrono::duration<double, std::milli>(wrongPassword).count();
}

TEST_F(BasicAuthTest, AFloodOfWrongPasswordsHashesOnOnlyAFewThreads) {
  settings_.workerThreads = 8;
  filter().updateCredentials({"admin", "secret"});
  serve();
  auto valid = basic("admin:secret");
  ASSERT_EQ(get("/api/ping", valid).result_int(), 200);
  auto cpu = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec) + std::chrono::microseconds(usage.ru_utime.tv_usec);
  };
  auto cpuBefore = cpu();
  auto started = std::chrono::steady_clock::now();
  auto deadline = started + std::chrono::milliseconds(1500);
  std::atomic<int> unexpected = 0;
  std::vector<std::thread> flood;
  for (int t = 0; t < 16; ++t) {
    flood.emplace_back([&, t] {
      TestClient client(server_->httpPort());
      for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
        auto header = basic("admin:wrong-" + std::to_string(t) + "-" + std::to_string(n));
        auto status = client.get("/api/ping", {{"Authorization", header}}).result_int();
        if (status != 401 && status != 503) ++unexpected;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(get("/api/ping", valid).result_int(), 200);
  for (auto& thread : flood) thread.join();
  auto wall = std::chrono::steady_clock::now() - started;
  auto used = cpu() - cpuBefore;
  EXPECT_EQ(unexpected, 0);
  // Hashing on every worker would keep eight cores busy; the bound allows two and a little for the clients.
  EXPECT_LT(used, wall * 4) << std::chrono::duration<double>(used).count() << " s of CPU in "
                            << std::chrono::duration<double>(wall).count() << " s";
}

// 16 clients guessing passwords while the operator logs in afresh (each login a header not seen before, as after a
// browser restart): a login that could not be checked is turned away for a moment, never refused, and gets in
// when it tries again. The header accepted before the flood passes throughout.
TEST_F(BasicAuthTest, AFloodOfWrongPasswordsNeverRefusesTheRightOne) {
  settings_.workerThreads = 8;
  filter().updateCredentials({"admin", "secret"});
  serve();
  auto token = core::encodeBase64("admin:secret");
  auto remembered = "Basic " + token;
  ASSERT_EQ(get("/api/ping", remembered).result_int(), 200);

  std::atomic<bool> flooding = true;
  std::atomic<int> unexpected = 0, busy = 0, withoutRetryAfter = 0;
  auto judge = [&](const TestResponse& response) {
    if (response.result_int() == 503) {
      ++busy;
      if (response[http::testing::bhttp::field::retry_after].empty()) ++withoutRetryAfter;
    }
    return response.result_int();
  };
  std::vector<std::thread> flood;
  for (int t = 0; t < 16; ++t) {
    flood.emplace_back([&, t] {
      TestClient client(server_->httpPort());
      for (int n = 0; flooding; ++n) {
        auto status = judge(client.get(
            "/api/ping", {{"Authorization", basic("admin:guess-" + std::to_string(t) + "-" + std::to_string(n))}}));
        if (status != 401 && status != 503) ++unexpected;
      }
    });
  }
  TestClient operatorClient(server_->httpPort());
  int refused = 0, turnedAway = 0, accepted = 0;
  constexpr int kLogins = 12;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int login = 0; login < kLogins; ++login) {
    // Blanks after the scheme make a new header of the same credentials.
    auto fresh = "Basic" + std::string(login + 2, ' ') + token;
    for (;;) {
      auto status = judge(operatorClient.get("/api/ping", {{"Authorization", fresh}}));
      if (status == 503) ++turnedAway;
      if (status == 401) ++refused;
      if (status != 503 || std::chrono::steady_clock::now() > deadline) break;
    }
    accepted += operatorClient.get("/api/ping", {{"Authorization", fresh}}).result_int() == 200;
    EXPECT_EQ(operatorClient.get("/api/ping", {{"Authorization", remembered}}).result_int(), 200);
  }
  flooding = false;
  for (auto& thread : flood) thread.join();
  RecordProperty("turnedAway", turnedAway);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(accepted, kLogins);
  EXPECT_EQ(unexpected, 0);
  EXPECT_GT(busy, 0) << "the flood never filled the hashing slots";
  EXPECT_EQ(withoutRetryAfter, 0);
}

// Wrong guesses fill the memory of refusals many times over; the accepted header is still judged from memory.
TEST_F(BasicAuthTest, TheAcceptedHeaderOutlivesAFloodOfRefusals) {
  std::ofstream(credentials()) << "admin=" << PasswordHash::hash("secret", 1000);  // cheap, so the flood is fast
  serve();
  auto header = basic("admin:secret");
  ASSERT_EQ(get("/api/ping", header).result_int(), 200);
  ASSERT_FALSE(filter().mayBlock({{"Authorization", header}}));
  std::atomic<int> unexpected = 0;
  std::vector<std::thread> flood;
  for (int t = 0; t < 16; ++t) {
    flood.emplace_back([&, t] {
      TestClient client(server_->httpPort());
      for (int n = 0; n < 64; ++n) {
        auto guess = basic("admin:guess-" + std::to_string(t) + "-" + std::to_string(n));
        auto status = client.get("/api/ping", {{"Authorization", guess}}).result_int();
        if (status != 401 && status != 503) ++unexpected;
      }
    });
  }
  for (auto& thread : flood) thread.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_FALSE(filter().mayBlock({{"Authorization", header}}));
  EXPECT_EQ(get("/api/ping", header).result_int(), 200);
}

TEST_F(BasicAuthTest, ConcurrentRequestsAreJudgedByOneSetOfCredentials) {
  std::ofstream(credentials()) << "admin=secret";
  serve();
  std::atomic<int> unexpected = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      TestClient client(server_->httpPort());
      for (int n = 0; n < 20; ++n) {
        int status = client.get("/api/ping", {{"Authorization", basic("admin:secret")}}).result_int();
        int other = client.get("/api/ping", {{"Authorization", basic("admin:other")}}).result_int();
        if (status != 200 && status != 401) ++unexpected;
        if (other != 401 && other != 200) ++unexpected;
      }
    });
  }
  filter().updateCredentials({"admin", "other"});
  for (auto& client : clients) client.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(get("/api/ping", basic("admin:secret")).result_int(), 401);
  EXPECT_EQ(get("/api/ping", basic("admin:other")).result_int(), 200);
}

TEST(PasswordHashTest, HashesWithAFreshSaltAndMatchesBothForms) {
  auto first = PasswordHash::hash("pässword");
  auto second = PasswordHash::hash("pässword");
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.starts_with("$pbkdf2-sha256$200000$"));
  EXPECT_TRUE(PasswordHash::matches("pässword", first));
  EXPECT_FALSE(PasswordHash::matches("password", first));

  struct Case {
    std::string password;
    std::string secret;
    bool matches;
  };
  auto quick = PasswordHash::hash("quick", 1000);
  const Case cases[] = {
      {"quick", quick, true},
      {"quick ", quick, false},
      {"", PasswordHash::hash("", 1000), true},
      {"plain", "plain", true},
      {"plain", "plainer", false},
      {"", "", true},
      {"$pbkdf2-sha256$broken", "$pbkdf2-sha256$broken", false},  // a damaged hash matches nothing
      {"x", "$pbkdf2-sha256$0$c2FsdA==$aGFzaA==", false},
      {"x", "$pbkdf2-sha256$1000$$aGFzaA==", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + " against " + c.secret);
    EXPECT_EQ(PasswordHash::matches(c.password, c.secret), c.matches);
  }
}

}  // namespace
}  // namespace tavo::rest
