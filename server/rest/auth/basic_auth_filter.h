#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/configuration.h"
#include "core/user_pass_credentials.h"
#include "http/http_server_settings.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// HTTP Basic authentication of the REST API and the WebSocket endpoints against the one user of the credentials
// file "user.properties" in the user folder. With nothing at the path, or an empty file, authentication is off;
// anything else there that cannot be read as credentials (a folder, a device, a dangling link, a damaged or cut
// line) refuses every login. Created once by the
// composition root (it loads the file then) and registered on the REST API's router; the configuration resource
// changes, removes and reports the credentials through it.
class BasicAuthFilter {
 public:
  static constexpr std::string_view kChallenge = R"(Basic realm="TavoSuite", charset="UTF-8")";
  static constexpr std::string_view kFileName = "user.properties";
  // Their Basic header (Base64 of both, under 1.8 KB) stays far inside the 16 KiB a request header may hold beside
  // what a browser sends with it.
  static constexpr std::size_t kMaxUsernameBytes = 255;
  static constexpr std::size_t kMaxPasswordBytes = 1024;
  // A longer first line is read no further and counts as damaged. Every line up to it can still be sent as a
  // login: its Base64 (4/3 of it) leaves room for a browser's other headers within the server's header limit.
  static constexpr std::size_t kMaxLineBytes = 8 * 1024;
  static_assert((kMaxLineBytes + 2) / 3 * 4 + 4 * 1024 <= http::kDefaultMaxHeaderBytes);

  // Loads the file at once. `rootPath` is the REST base path whose requests it checks.
  explicit BasicAuthFilter(std::filesystem::path credentialsFile, std::string rootPath = "/api");
  // The user folder (tavosuite.user-dir, one pair of quotes removed, default ".") joined with the file name.
  static std::filesystem::path credentialsPath(const core::Configuration& configuration);

  BasicAuthFilter(const BasicAuthFilter&) = delete;
  BasicAuthFilter& operator=(const BasicAuthFilter&) = delete;

  // Checks every request below the REST base path (of any method, served or not) and every WebSocket upgrade,
  // before routing. The filter must outlive the router's use.
  void registerRoutes(RestApi& api) const;
  bool covers(const http::Request& request) const;

  // nullopt when the request may go on, else the 401 refusal, or 503 with Retry-After when the credentials could
  // not be checked because too many others are being hashed. Runs on the server's worker threads; a header seen
  // before is judged from memory, so the slow hash runs once per distinct header and credentials file.
  std::optional<http::Response> basicAuthFilter(const http::Headers& headers) const;

  // False when checking these headers takes no hashing and no log line: authentication off, or an Authorization
  // header accepted before.
  bool mayBlock(const http::Headers& headers) const;

  // Reads the file again; the loaded credentials are replaced as one value.
  void init();
  // Writes the user with a freshly salted hash of the password and reloads. Refused (std::invalid_argument, the
  // file left as it was), since each would turn authentication off, lock every client out or load with an ERROR:
  // an absent, empty or blank user name or password, one longer than its bound above, one with a line break, a
  // control character or a format character (a byte-order mark, a zero-width space), one that begins or ends
  // with a blank, and a user name with ":" or "=". A write that fails throws FailedOperationError, the
  // credentials in force unchanged.
  void updateCredentials(const core::UserPassCredentials& credentials);
  // Deletes the file and reloads, which turns authentication off. Throws FailedOperationError, the credentials in
  // force unchanged, when something stays at the path.
  void deleteCredentials();
  bool hasCredentials() const;

  const std::filesystem::path& credentialsFile() const { return file_; }

 private:
  class Loaded;
  enum class Verdict { accepted, refused, unchecked };
  static constexpr std::string_view kRetryAfterSeconds = "1";

  std::shared_ptr<const Loaded> load() const;
  std::shared_ptr<const Loaded> parse(std::string line) const;
  void warnOfUnmatchableLogin(std::string_view username, std::string_view secret, bool utf16) const;
  std::shared_ptr<const Loaded> refusingEveryone() const;
  void save(const core::UserPassCredentials& credentials) const;
  static http::Response refusal();
  static http::Response busy();

  const std::filesystem::path file_;
  std::string rootPath_;
  std::atomic<std::shared_ptr<const Loaded>> loaded_;
  std::mutex writeMutex_;  // update and delete one at a time, so that file and loaded state agree
};

}  // namespace tavo::rest
