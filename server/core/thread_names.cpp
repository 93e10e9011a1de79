/*
 * Fits thread names into the system's limit: blanks become dashes, the name is split into words,
 * and these are shortened around a trailing number that is set aside first.
 */
#include "core/thread_names.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/logging.h"

namespace tavo::core {
namespace {

constexpr std::size_t kMaxLength = 15;

bool isNumber(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += '-';
    out += word;
  }
  return out;
}

}  // namespace

std::string shortThreadName(std::string_view name) {
  std::string clean(name);
  std::replace_if(
      clean.begin(), clean.end(), [](char c) { return c == ' ' || c == '\t'; }, '-');
  if (clean.size() <= kMaxLength) return clean;

  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= clean.size()) {
    auto end = clean.find('-', start);
    if (end == std::string::npos) end = clean.size();
    words.emplace_back(clean.substr(start, end - start));
    start = end + 1;
  }
  std::string suffix;
  if (words.size() > 1 && isNumber(words.back())) {
    suffix = "-" + words.back();
    words.pop_back();
  }
  // The length is measured again before each word, and the last word is left whole.
  // "input-video-decklink-1" goes from 22 characters to 18 and then 14, where the loop stops.
  for (std::size_t i = 0; i + 1 < words.size() && join(words).size() + suffix.size() > kMaxLength; ++i) {
    if (words[i].size() > 1) words[i].resize(1);
  }
  std::string stem = join(words);
  // A number that fills the limit alone keeps its last 15 characters, including the dash if it
  // fits; this also keeps the subtraction below from wrapping.
  if (suffix.size() >= kMaxLength) return suffix.substr(suffix.size() - kMaxLength);
  if (stem.size() + suffix.size() > kMaxLength) stem.resize(kMaxLength - suffix.size());
  return stem + suffix;
}

void nameCurrentThread(const std::string& name) {
  setCurrentThreadName(name);
  // Linux rejects a name longer than 15 characters instead of cutting it, hence the short form.
  pthread_setname_np(pthread_self(), shortThreadName(name).c_str());
}

}  // namespace tavo::core
