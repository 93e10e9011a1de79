#include "rest/auth/basic_auth_filter.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <semaphore>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/base64.h"
#include "core/logging.h"
#include "core/string_utils.h"
#include "core/write_failure.h"
#include "rest/auth/credential_text.h"
#include "rest/auth/password_hash.h"
#include "rest/errors.h"

namespace tavo::rest {
namespace {

const core::Logger& log() {
  static const core::Logger logger("tavo.rest");
  return logger;
}

std::string absoluteText(const std::filesystem::path& path) {
  std::error_code ignored;
  auto absolute = std::filesystem::absolute(path, ignored);
  return (absolute.empty() ? path : absolute).string();
}

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// A line saved as UTF-16: its own byte-order mark, or, for text in Latin letters, a NUL in every second byte.
bool looksLikeUtf16(std::string_view line) {
  if (line.starts_with("\xff\xfe") || line.starts_with("\xfe\xff")) return true;
  if (line.size() < 4) return false;
  auto nulEverySecondByte = [&](std::size_t first) {
    for (std::size_t i = first; i < line.size(); i += 2) {
      if (line[i] != '\0') return false;
    }
    return true;
  };
  bool anyText = std::ranges::any_of(line, [](char c) { return c != '\0'; });
  return anyText && (nulEverySecondByte(0) || nulEverySecondByte(1));
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  auto begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

// Clients may leave out the Base64 padding.
std::optional<std::string> decodeToken(std::string_view token) {
  std::string padded(token);
  if (padded.size() % 4 == 2) padded += "==";
  if (padded.size() % 4 == 3) padded += "=";
  auto bytes = core::decodeBase64(padded);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::string digestOf(std::string_view text) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

// The credentials of a "Basic" header (the scheme in any letter case), none for another scheme.
std::optional<std::string_view> basicToken(std::string_view header) {
  constexpr std::string_view kScheme = "basic";
  if (header.size() <= kScheme.size() || !boost::algorithm::iequals(header.substr(0, kScheme.size()), kScheme) ||
      (header[kScheme.size()] != ' ' && header[kScheme.size()] != '\t')) {
    return std::nullopt;
  }
  return trimmed(header.substr(kScheme.size()));
}

std::system_error lastSystemError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// What went wrong, without the file's path (which a client has no business reading).
std::string reasonOf(const std::exception& error) {
  auto system = dynamic_cast<const std::system_error*>(&error);
  return system ? core::systemErrorText(system->code().value()) : error.what();
}

// The error as the log says it, led by its cause when its remedy lies outside the server (a full disk).
std::string logTextOf(const std::exception& error) {
  auto system = dynamic_cast<const std::system_error*>(&error);
  return system ? core::withWriteFailureCause(system->code().value(), error.what()) : error.what();
}

// Writes beside the target and renames, so that a crash never leaves a truncated file (which would turn
// authentication off); only the owner may read the file.
void writeAtomically(const std::filesystem::path& file, const std::string& content) {
  std::string temporary = file.string() + ".XXXXXX";
  int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) throw lastSystemError("cannot create " + temporary);
  bool written = ::fchmod(descriptor, 0600) == 0;
  for (std::size_t done = 0; written && done < content.size();) {
    auto count = ::write(descriptor, content.data() + done, content.size() - done);
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) done += static_cast<std::size_t>(count);
  }
  written = written && ::fsync(descriptor) == 0;
  auto error = lastSystemError("cannot write " + temporary);
  ::close(descriptor);
  if (!written) {
    ::unlink(temporary.c_str());
    throw error;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    auto renameError = lastSystemError("cannot replace " + file.string());
    ::unlink(temporary.c_str());
    throw renameError;
  }
}

// What a path that is not a regular file holds, as an error line names it.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

[[noreturn]] void refuseCredential(const std::string& what, const std::string& rule) {
  throw std::invalid_argument("The " + what + " must " + rule);
}

// Refuses (std::invalid_argument, naming `what`) a side of new credentials that would load as a damaged file, be
// said at ERROR when loaded, or match a login other than the one the user typed.
void refuseUnfitText(const std::string& what, const std::optional<std::string>& text, std::size_t maxBytes) {
  auto refuse = [&what](const std::string& rule) { refuseCredential(what, rule); };
  if (!text || text->empty()) refuse("not be empty");
  // Longer ones would make a Basic header that no request may carry: every client locked out for good.
  if (text->size() > maxBytes) refuse("be at most " + std::to_string(maxBytes) + " bytes long");
  // Before the blank test, which counts line breaks as blanks: the more telling answer.
  if (hasLineBreak(*text)) refuse("not contain a line break");
  // Blanks alone count as nothing: a name of them reads back as a damaged file, and a password of them is one
  // anyone sends.
  if (isBlankCredential(*text)) refuse("not be empty");
  if (hasControlCharacter(*text)) refuse("not contain a control character");
  // A leading byte-order mark would even be taken for the file's own and dropped.
  if (hasFormatCharacter(*text)) refuse("not contain an invisible format character (such as a byte-order mark)");
  if (hasBlankAtAnEnd(*text)) refuse("not begin or end with a blank");
}

struct FirstLine {
  std::string text;  // without its line ending
  bool fileEmpty = false;
};

// The first line of the regular file at `file`, or nothing (with the ERROR said) when it cannot be read. Reading
// stops once the line is longer than `maxLineBytes` (its text then holds only the start), so a huge file without
// a line end costs no more than that at each start.
std::optional<FirstLine> readFirstLine(const std::filesystem::path& file, std::size_t maxLineBytes) {
  // Not blocking: what lies at the path may have been swapped for a pipe since it was looked at.
  int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    log().error("Failed to load user properties: %s", lastSystemError(absoluteText(file)).what());
    return std::nullopt;
  }
  struct stat opened {};
  std::optional<FirstLine> line;
  if (::fstat(descriptor, &opened) != 0) {
    log().error("Failed to load user properties: %s", lastSystemError(absoluteText(file)).what());
  } else if (!S_ISREG(opened.st_mode)) {
    log().error("Failed to load user properties: %s is %s, not a file", absoluteText(file), kindOf(opened.st_mode));
  } else {
    line.emplace();
    std::size_t total = 0;
    char buffer[4096];
    for (;;) {
      auto count = ::read(descriptor, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        log().error("Failed to load user properties: %s", lastSystemError("cannot read " + absoluteText(file)).what());
        line.reset();
        break;
      }
      if (count == 0) break;
      total += static_cast<std::size_t>(count);
      std::string_view chunk(buffer, static_cast<std::size_t>(count));
      auto end = chunk.find('\n');
      line->text.append(chunk.substr(0, end));
      if (end != std::string_view::npos) break;
      if (line->text.size() > maxLineBytes) break;
    }
    if (line) line->fileEmpty = total == 0;
  }
  ::close(descriptor);
  return line;
}

}  // namespace

// The loaded user and secret, with the verdicts on the headers checked against them. A new load brings a new
// value, so verdicts never outlive the credentials they were made for.
class BasicAuthFilter::Loaded {
 public:
  Loaded(std::string username, std::string secret) : username_(std::move(username)), secret_(std::move(secret)) {}

  // Credentials that no login matches: a file that is there but unreadable means the operator set a user, so the
  // API stays closed rather than open to anyone.
  static std::shared_ptr<const Loaded> refusingEveryone() {
    auto loaded = std::make_shared<Loaded>(std::string(), std::string());
    loaded->refusesEveryone_ = true;
    return loaded;
  }

  const std::string& username() const { return username_; }

  // Whether the header was accepted before, so that accepting it again takes only a look-up.
  bool remembersAccepted(std::string_view header) const {
    auto key = digestOf(header);
    std::lock_guard lock(mutex_);
    return accepted_.contains(key);
  }

  // `token` is the header's credentials part; `header` the whole value, by which verdicts are remembered.
  Verdict judge(std::string_view header, std::string_view token) const {
    auto key = digestOf(header);
    // The same header arriving on several connections at once (a browser opening its pages) is hashed once.
    std::promise<Verdict> promise;
    {
      std::unique_lock lock(mutex_);
      if (accepted_.contains(key)) return Verdict::accepted;
      if (refused_.contains(key)) return Verdict::refused;
      if (auto running = pending_.find(key); running != pending_.end()) {
        auto verdict = running->second;
        lock.unlock();
        return verdict.get();
      }
      pending_.emplace(key, promise.get_future().share());
    }
    // A flood of wrong passwords must not take every worker: beyond a few hashings at once, a request waits
    // briefly for a slot and is turned away without one, unjudged, so that the right password is never refused.
    auto verdict = Verdict::unchecked;
    if (hashingSlots_.try_acquire_for(kSlotWait)) {
      verdict = verify(token) ? Verdict::accepted : Verdict::refused;
      hashingSlots_.release();
    }
    std::lock_guard lock(mutex_);
    pending_.erase(key);
    promise.set_value(verdict);
    // Each set bounded against a client that sends ever new headers. Only the password's holder can add accepted
    // ones, so a flood of wrong guesses never pushes out the operator's verdict.
    auto& remembered = verdict == Verdict::accepted ? accepted_ : refused_;
    if (verdict != Verdict::unchecked) {
      if (remembered.size() >= kMaxVerdicts) remembered.clear();
      remembered.insert(std::move(key));
    }
    return verdict;
  }

 private:
  static constexpr std::size_t kMaxVerdicts = 256;
  static constexpr std::ptrdiff_t kHashingSlots = 2;
  static constexpr std::chrono::milliseconds kSlotWait{100};

  bool verify(std::string_view token) const {
    if (refusesEveryone_) return false;
    auto decoded = decodeToken(token);
    if (!decoded) return false;
    auto colon = decoded->find(':');
    if (colon == std::string::npos) return false;
    // An unknown user costs the same hashing as a wrong password, so answer times tell no user names apart.
    auto given = digestOf(std::string_view(*decoded).substr(0, colon));
    bool knownUser = CRYPTO_memcmp(given.data(), usernameDigest_.data(), given.size()) == 0;
    bool passwordMatches = PasswordHash::matches(std::string_view(*decoded).substr(colon + 1), secret_);
    return knownUser && passwordMatches;
  }

  const std::string username_;
  const std::string usernameDigest_ = digestOf(username_);
  const std::string secret_;
  bool refusesEveryone_ = false;
  mutable std::counting_semaphore<kHashingSlots> hashingSlots_{kHashingSlots};
  mutable std::mutex mutex_;
  // SHA-256 digests of whole headers.
  mutable std::unordered_set<std::string> accepted_;
  mutable std::unordered_set<std::string> refused_;
  mutable std::unordered_map<std::string, std::shared_future<Verdict>> pending_;  // headers being hashed now
};

BasicAuthFilter::BasicAuthFilter(std::filesystem::path credentialsFile, std::string rootPath)
    : file_(std::move(credentialsFile)), rootPath_(std::move(rootPath)) {
  while (!rootPath_.empty() && rootPath_.back() == '/') rootPath_.pop_back();
  init();
}

std::filesystem::path BasicAuthFilter::credentialsPath(const core::Configuration& configuration) {
  auto folder = core::StringUtils::unquote(configuration.find("tavosuite.user-dir").value_or("."));
  return std::filesystem::path(folder) / kFileName;
}

void BasicAuthFilter::registerRoutes(RestApi& api) const {
  api.router().addFilter(
      [this](const http::Request& request) -> std::optional<http::Response> {
        if (!covers(request)) return std::nullopt;
        return basicAuthFilter(request.headers);
      },
      [this](const http::Request& request) { return covers(request) && mayBlock(request.headers); });
}

bool BasicAuthFilter::covers(const http::Request& request) const {
  // A plain prefix test, as the not-found routing makes it: whatever counts as an API path is checked. With the
  // API at the root, everything is.
  return request.upgrade || request.path.starts_with(rootPath_);
}

bool BasicAuthFilter::mayBlock(const http::Headers& headers) const {
  // A refusal is logged and an unknown header hashed: both stay on the worker threads.
  auto loaded = loaded_.load();
  if (!loaded) return false;
  auto header = http::findHeader(headers, "Authorization");
  return !header || !loaded->remembersAccepted(*header);
}

std::optional<http::Response> BasicAuthFilter::basicAuthFilter(const http::Headers& headers) const {
  auto loaded = loaded_.load();
  if (!loaded) return std::nullopt;
  auto header = http::findHeader(headers, "Authorization");
  auto token = header ? basicToken(*header) : std::nullopt;
  if (!token) {
    log().info("Blocked REST request because no credentials were provided.");
    return refusal();
  }
  switch (loaded->judge(*header, *token)) {
    case Verdict::accepted:
      return std::nullopt;
    case Verdict::refused:
      log().info("Blocked REST request because credentials are invalid.");
      return refusal();
    case Verdict::unchecked:
      log().info("Turned REST request away because its credentials could not be checked in time.");
      return busy();
  }
  return refusal();
}

http::Response BasicAuthFilter::refusal() {
  return http::Response::empty(401).withHeader("WWW-Authenticate", std::string(kChallenge));
}

http::Response BasicAuthFilter::busy() {
  return http::Response::text(503, "Too many logins are being checked at once; try again shortly")
      .withHeader("Retry-After", std::string(kRetryAfterSeconds));
}

void BasicAuthFilter::init() {
  loaded_.store(load());
}

std::shared_ptr<const BasicAuthFilter::Loaded> BasicAuthFilter::load() const {
  // Only nothing at the path, or an empty file, turns authentication off: anything else there (a folder a bind
  // mount made, a device, a dangling link, a status that cannot be read) means the operator set credentials.
  struct stat target {};
  if (::stat(file_.c_str(), &target) != 0) {
    auto statError = errno;
    struct stat link {};
    if (statError == ENOENT && ::lstat(file_.c_str(), &link) != 0 && errno == ENOENT) {
      log().warn("No user.properties file found, authentication will be disabled.");
      return nullptr;
    }
    if (statError == ENOENT) {
      log().error("Failed to load user properties: %s is a symbolic link to nothing", absoluteText(file_));
    } else {
      log().error("Failed to load user properties: cannot read the status of %s: %s", absoluteText(file_),
                  std::generic_category().message(statError));
    }
    return refusingEveryone();
  }
  if (!S_ISREG(target.st_mode)) {
    log().error("Failed to load user properties: %s is %s, not a file", absoluteText(file_), kindOf(target.st_mode));
    return refusingEveryone();
  }
  auto firstLine = readFirstLine(file_, kMaxLineBytes);
  if (!firstLine) return refusingEveryone();
  if (firstLine->fileEmpty) {
    log().warn("User properties file is empty. Basic auth disabled.");
    return nullptr;
  }
  if (firstLine->text.size() > kMaxLineBytes) {
    log().error(
        "Invalid user properties file format: the first line is longer than %zu bytes. Expected format: "
        "username=password",
        kMaxLineBytes);
    return refusingEveryone();
  }
  return parse(std::move(firstLine->text));
}

std::shared_ptr<const BasicAuthFilter::Loaded> BasicAuthFilter::parse(std::string line) const {
  // Its NULs and its own byte-order mark would otherwise be named as damage the user cannot see in an editor.
  const bool utf16 = looksLikeUtf16(line);
  if (utf16) {
    log().error(
        "The credentials file %s looks like UTF-16 text, which no typed login matches: save the file as UTF-8, or "
        "save the credentials again",
        absoluteText(file_));
  }
  if (line.ends_with('\r')) line.pop_back();
  // A carriage return inside the line would cut the password short, or leave it empty, without a word.
  if (line.find('\r') != std::string::npos) {
    if (!utf16) {
      log().error(
          "Invalid user properties file format: the first line holds a carriage return before its end. Expected "
          "format: username=password");
    }
    return refusingEveryone();
  }
  // Editors on Windows start a UTF-8 file with a byte-order mark, which would become part of the user name.
  if (line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  auto equals = line.find('=');
  if (equals == std::string::npos) {
    if (!utf16) log().error("Invalid user properties file format. Expected format: username=password");
    return refusingEveryone();
  }
  auto username = line.substr(0, equals);
  auto secret = line.substr(equals + 1);
  // A file cut after the "=" would let in anyone who sends an empty password, one of blanks anyone who sends
  // those; the API stores neither.
  if (isBlankCredential(username) || isBlankCredential(secret)) {
    log().error("Invalid user properties file format: the %s is empty. Expected format: username=password",
                isBlankCredential(username) ? "user name" : "password");
    return refusingEveryone();
  }
  auto loaded = std::make_shared<const Loaded>(username, secret);
  log().info("Loaded user properties (user=%s) from file: %s", username, absoluteText(file_));
  warnOfUnmatchableLogin(username, secret, utf16);
  return loaded;
}

// Credentials that load but that no login as a user types it can match: said at ERROR with the way out, and
// kept, since the operator may log in with exactly what the file holds.
void BasicAuthFilter::warnOfUnmatchableLogin(std::string_view username, std::string_view secret, bool utf16) const {
  const auto file = absoluteText(file_);
  if (username.size() > kMaxUsernameBytes) {
    log().error("The user name in %s is too long for a login to carry; delete the file to turn authentication off",
                file);
  }
  if (username.find(':') != std::string_view::npos) {
    log().error(
        "The user name in %s holds \":\", where a login's user name ends, so no login can match it: save the "
        "credentials again with a name without \":\", or delete the file to turn authentication off",
        file);
  }
  // Which of the two sides `holds` is true of, as a log line names them.
  auto sides = [&](auto holds) -> const char* {
    if (holds(username) && holds(secret)) return "user name and password";
    if (holds(username)) return "user name";
    return holds(secret) ? "password" : nullptr;
  };
  if (auto what = sides(hasBlankAtAnEnd)) {
    log().error(
        "The %s in %s begins or ends with blanks, which a login then has to carry as well: remove the blanks "
        "around \"=\" and at both ends of the line, or save the credentials again",
        what, file);
  }
  if (username.starts_with(kByteOrderMark)) {
    log().error(
        "The user name in %s begins with a second byte-order mark, which no typed login holds: save the file as "
        "UTF-8 without a byte-order mark, or save the credentials again",
        file);
  }
  // A NUL left by a cut or a binary editor; tabs are blanks, said above.
  auto controlled = [](std::string_view text) {
    std::string withoutTabs(text);
    std::erase(withoutTabs, '\t');
    return hasControlCharacter(withoutTabs);
  };
  if (auto what = utf16 ? nullptr : sides(controlled)) {
    log().error(
        "The %s in %s holds a control character (such as NUL), which no typed login holds: remove it, or save the "
        "credentials again",
        what, file);
  }
  if (!PasswordHash::isHashed(secret)) {
    log().warn("The password in %s is stored in plain text; it is stored hashed when the credentials are saved again",
               file);
  } else if (!PasswordHash::isReadable(secret)) {
    log().error("The password hash in %s cannot be read; no password will be accepted", file);
  }
}

std::shared_ptr<const BasicAuthFilter::Loaded> BasicAuthFilter::refusingEveryone() const {
  log().error(
      "Every API request is refused until %s can be read: fix it (username=password on its first line) or delete "
      "it to turn authentication off, then restart the server",
      absoluteText(file_));
  return Loaded::refusingEveryone();
}

void BasicAuthFilter::updateCredentials(const core::UserPassCredentials& credentials) {
  // Each of these would leave a file that turns authentication off or that no login can match: the file
  // splits at the first "=", a Basic login at the first ":".
  const auto& username = credentials.username();
  const auto& password = credentials.password();
  refuseUnfitText("user name", username, kMaxUsernameBytes);
  if (username->find_first_of(":=") != std::string::npos) {
    throw std::invalid_argument("The user name must not contain \":\" or \"=\"");
  }
  refuseUnfitText("password", password, kMaxPasswordBytes);
  std::lock_guard lock(writeMutex_);
  try {
    save(credentials);
  } catch (const std::exception& error) {
    // The file is as it was, so are the credentials in force; the caller must not take the save for done.
    log().error("Failed to save user properties: %s", logTextOf(error));
    throw FailedOperationError("The credentials could not be saved to " + std::string(kFileName) + ": " +
                               reasonOf(error) + "; the credentials in force stay as they were");
  }
  log().info("Saved user properties (user=%s) to file: %s", *username, absoluteText(file_));
  init();
}

void BasicAuthFilter::save(const core::UserPassCredentials& credentials) const {
  writeAtomically(file_,
                  credentials.username().value_or("") + "=" + PasswordHash::hash(credentials.password().value_or("")));
}

void BasicAuthFilter::deleteCredentials() {
  std::lock_guard lock(writeMutex_);
  auto path = file_.string();
  std::error_code error;
  bool deleted = std::filesystem::remove(file_, error);
  if (error == std::errc::directory_not_empty || error == std::errc::file_exists) {
    log().error("User file is a non-empty directory: %s", path);
    throw FailedOperationError("The credentials could not be deleted: " + std::string(kFileName) +
                               " is a folder that is not empty; the credentials in force stay as they were");
  }
  if (error) {
    log().error("Failed to delete user properties file: %s: %s", path, error.message());
    throw FailedOperationError("The credentials could not be deleted: " + error.message() +
                               "; the credentials in force stay as they were");
  }
  if (deleted) {
    log().info("Deleted user properties file: %s", path);
  } else {
    // Nothing to delete: authentication is off, as asked.
    log().error("Failed to delete user properties file: %s", path);
  }
  init();
}

bool BasicAuthFilter::hasCredentials() const {
  return loaded_.load() != nullptr;
}

}  // namespace tavo::rest
