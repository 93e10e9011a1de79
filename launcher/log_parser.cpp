/*
 * Turns a console line into a message for the user or into a pair of ports. Critical errors are
 * tried from the most specific form to the most general, and the first hit decides the message.
 * The patterns are compiled once in the constructor and only read afterwards. A line that a
 * pattern cannot handle counts as not matching, so odd output does not raise an error.
 */
#include "launcher/log_parser.h"

#include <charconv>

namespace tavo::launcher {
namespace {

constexpr const char* kStorageErrorClass = "tavo::db::StorageError";
constexpr const char* kAccessErrorClass = "tavo::db::DatabaseAccessError";
constexpr const char* kBlockedPortsKeyword = "One or more of the following ports";
constexpr const char* kAudioKeyword = "No portaudio";
// Keeps a dot in the patterns from matching a line break, which Boost allows by default.
constexpr boost::regex_constants::match_flag_type kLineFlags = boost::match_not_dot_newline;

// Accepts the text only when all of it is a number that fits an int: "007" gives 7, while
// "99999999999" and an empty text give nullopt.
std::optional<int> parseInt32(const std::string& text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Full matches of very long lines can exhaust the regex engine; such a line simply does not match.
bool matchesWhole(const std::string& line, boost::smatch& match, const boost::regex& pattern) {
  try {
    return boost::regex_match(line, match, pattern, kLineFlags);
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace

// The storage pattern captures the digits after the slash, 6 in "[3.40.1/6]". In the error pattern
// the leading ".*" is greedy, so when the layout occurs twice in a line, the text after the last
// one is captured.
LogParser::LogParser(Inputs inputs)
    : inputs_(std::move(inputs)),
      ports_(R"(Listening on: http:\/\/[\d\.]+:(\d+) and https:\/\/[\d\.]+:(\d+))"),
      storageError_(R"(.*tavo::db::StorageError.*\[[\d.]+/(\d+)])"),
      errorLine_(R"(.*\[\d+\] ERROR \[\S+\] \(\S+\) (.*))") {}

// The order matters: storage and keyword lines usually have the ERROR layout too, and
// extractAnyError would return their raw text instead of the helpful message.
std::optional<std::string> LogParser::checkForCriticalError(const std::string& line) const {
  if (auto message = extractStorageError(line)) return message;
  if (auto message = extractErrorByKeyword(line)) return message;
  return extractAnyError(line);
}

std::optional<std::string> LogParser::extractStorageError(const std::string& line) const {
  // Cheap tests first: the pattern needs the class name and a closing bracket at the very end.
  if (line.empty() || line.back() != ']' || line.find(kStorageErrorClass) == std::string::npos) return std::nullopt;
  boost::smatch match;
  if (!matchesWhole(line, match, storageError_)) return std::nullopt;
  auto codeText = match.str(1);
  logger_.warn("SQLite StorageError found, code: %s", codeText);
  return storageMessage(line, codeText);
}

std::string LogParser::storageMessage(const std::string& line, const std::string& codeText) const {
  // The pattern guarantees digits, so this fails only for a number too large for an int.
  auto code = parseInt32(codeText);
  if (!code) {
    logger_.warn("Could not parse SQLite StorageError code: %s", codeText);
    std::string text = line;
    for (auto at = text.find("Caused by: "); at != std::string::npos; at = text.find("Caused by: ", at)) {
      // 11 is the length of "Caused by: ". The next search starts at the same position, where the
      // following text has moved up.
      text.erase(at, 11);
    }
    return "Database error: " + text;
  }
  switch (*code) {
    case 3:
      return "An internal database error occurred. Please check that you have sufficient RAM and contact support.";
    case 5:
      return "Unsupported database file format. Please contact support.";
    case 6:
      return "Your database file is corrupted. Visit " + inputs_.documentationHost +
             " and search database to learn how to restore it.";
    case 7:
      return "There is another instance of TavoSuite running. Please close it first. Look for " +
             inputs_.serverExecutable.filename().string() + ".";
    default:
      return "A database error occurred (code " + std::to_string(*code) + "). Please check the log for more details.";
  }
}

// These are the ports configured for this start, not ones read from the line.
std::string LogParser::portsText() const {
  return std::to_string(inputs_.configuredPorts.first) + ", " + std::to_string(inputs_.configuredPorts.second);
}

// Case-sensitive searches anywhere in the line; when several keywords occur, the first test here
// decides.
std::optional<std::string> LogParser::extractErrorByKeyword(const std::string& line) const {
  if (line.find(kAccessErrorClass) != std::string::npos) {
    logger_.warn("Server could not access database.");
    return "TavoSuite is not permitted to write to the database. Please verify that you have write permissions for " +
           inputs_.databaseFile.string() + ".";
  }
  if (line.find(kBlockedPortsKeyword) != std::string::npos) {
    auto ports = portsText();
    logger_.warn("Server could not start because one of the ports %s is blocked.", ports);
    return "One or more of the ports " + ports +
           " is blocked. Please verify that no other program is currently using these ports.";
  }
  if (line.find(kAudioKeyword) != std::string::npos) {
    logger_.warn("Start failed because no portaudio library was found.");
    return "TavoSuite is missing crucial audio processing libraries. Please reinstall the application.";
  }
  return std::nullopt;
}

std::optional<std::string> LogParser::extractAnyError(const std::string& line) const {
  // A cheap filter that loses nothing, since the pattern contains this very text.
  if (line.find(" ERROR [") == std::string::npos) return std::nullopt;
  boost::smatch match;
  if (!matchesWhole(line, match, errorLine_)) return std::nullopt;
  // May be an empty string when nothing follows the category and the parentheses; that is still a
  // found error, unlike nullopt.
  return match.str(1);
}

std::optional<std::pair<int, int>> LogParser::extractActualPorts(const std::string& line) const {
  boost::smatch match;
  try {
    // Searches instead of matching the whole line, because log text stands before the addresses
    // and more may follow.
    if (!boost::regex_search(line, match, ports_, kLineFlags)) return std::nullopt;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  auto http = parseInt32(match.str(1));
  auto https = parseInt32(match.str(2));
  // Only the int range is checked, so 99999 is passed on; one unreadable port discards both.
  if (!http || !https) {
    logger_.warn("Could not parse listening ports from log line: %s", line);
    return std::nullopt;
  }
  return std::pair{*http, *https};
}

}  // namespace tavo::launcher
