#include "core/error_episode.h"

namespace tavo::core {
namespace {

bool isPowerOfTen(std::int64_t value) {
  while (value >= 10 && value % 10 == 0) value /= 10;
  return value == 1;
}

}  // namespace

void ErrorEpisode::failed(const std::string& message) {
  failed(message, message);
}

void ErrorEpisode::failed(const std::string& message, const std::string& repeatText) {
  std::lock_guard lock(mutex_);
  if (message_ == repeatText) {
    ++count_;
    if (isPowerOfTen(count_)) {
      report("%s%s (%lld times in a row)", prefix_, repeatText, static_cast<long long>(count_));
    }
    return;
  }
  endLocked();
  message_ = repeatText;
  count_ = 1;
  report("%s%s", prefix_, message);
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
    logger_.info("%s%s (%lld times in a row, now over)", prefix_, *message_, static_cast<long long>(count_));
  }
  message_.reset();
  count_ = 0;
}

}  // namespace tavo::core
