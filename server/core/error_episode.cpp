#include "core/error_episode.h"

#include <array>
#include <cctype>

namespace tavo::core {
namespace {

// Units after which a number is a measure of this one occurrence, not part of what failed.
constexpr std::array<std::string_view, 12> kUnits{"milliseconds", "millisecond", "seconds",  "second",
                                                  "ms",           "s",           "bytes",    "byte",
                                                  "KiB",          "MiB",         "pictures", "picture"};

bool isDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool isWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The length of the unit that starts `text` and ends a word there, 0 when none does.
std::size_t unitAt(std::string_view text) {
  for (auto unit : kUnits) {
    if (text.starts_with(unit) && (text.size() == unit.size() || !isWordCharacter(text[unit.size()]))) {
      return unit.size();
    }
  }
  return 0;
}

// A nonce or a time in an address's query or fragment would make each occurrence another failure: the word from
// its "?" or "#" on is left out when the word is an address.
std::size_t queryEnd(std::string_view text, std::size_t wordStart, std::size_t at) {
  auto wordEnd = at;
  while (wordEnd < text.size() && !isBlank(text[wordEnd])) ++wordEnd;
  auto word = text.substr(wordStart, wordEnd - wordStart);
  if (word.find("://") == std::string_view::npos) return at;
  // A closing bracket or stop that ends the sentence stays.
  while (wordEnd > at + 1 && (text[wordEnd - 1] == ')' || text[wordEnd - 1] == ',' || text[wordEnd - 1] == ';' ||
                              text[wordEnd - 1] == ':' || text[wordEnd - 1] == '.')) {
    --wordEnd;
  }
  return wordEnd;
}

}  // namespace

bool ErrorEpisode::isPowerOfTen(std::int64_t value) {
  while (value >= 10 && value % 10 == 0) value /= 10;
  return value == 1;
}

std::string ErrorEpisode::comparedText(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t wordStart = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (isBlank(text[i])) wordStart = i + 1;
    if (text[i] == '?' || text[i] == '#') {
      if (auto end = queryEnd(text, wordStart, i); end != i) {
        i = end;
        continue;
      }
    }
    // A number that begins a word: "5001", "2.5".
    if (!isDigit(text[i]) || (i > 0 && (isWordCharacter(text[i - 1]) || text[i - 1] == '.'))) {
      result += text[i++];
      continue;
    }
    auto end = i;
    while (end < text.size() && isDigit(text[end])) ++end;
    if (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) {
      ++end;
      while (end < text.size() && isDigit(text[end])) ++end;
    }
    auto unitStart = end < text.size() && text[end] == ' ' ? end + 1 : end;
    auto unit = unitAt(text.substr(unitStart));
    if (unit == 0) {
      result.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    result += '#';
    result.append(text.substr(end, unitStart + unit - end));
    i = unitStart + unit;
  }
  return result;
}

std::string ErrorEpisode::failed(const std::string& message) {
  return failed(message, message);
}

std::string ErrorEpisode::failed(const std::string& message, const std::string& repeatText) {
  auto compared = comparedText(repeatText);
  std::lock_guard lock(mutex_);
  if (message_ && compared_ == compared) {
    ++count_;
    if (isPowerOfTen(count_)) {
      report("%s%s (%lld times in a row)", prefix_, repeatShown_, static_cast<long long>(count_));
    }
    return *message_;
  }
  endLocked();
  message_ = message;
  repeatShown_ = repeatText;
  compared_ = std::move(compared);
  count_ = 1;
  report("%s%s", prefix_, message);
  return message;
}

void ErrorEpisode::recovered() {
  std::lock_guard lock(mutex_);
  endLocked();
}

std::int64_t ErrorEpisode::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void ErrorEpisode::endLocked() {
  if (message_ && count_ > 1) {
    logger_.info("%s%s (%lld times in a row, now over)", prefix_, repeatShown_, static_cast<long long>(count_));
  }
  message_.reset();
  repeatShown_.clear();
  compared_.clear();
  count_ = 0;
}

}  // namespace tavo::core
