#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/logging.h"
#include "core/stopwatch.h"

namespace tavo::rest::stream {

// Counts what a push channel drops and logs it at WARN, the first drop at once and then at most once per 5 s
// with the drops since the last warning. The live-state stream and the preview queue each own one; any thread
// may record, and concurrent drops produce at most one warning per window.
class OverflowWarning {
 public:
  static constexpr std::int64_t kWindowMillis = 5000;

  // `format` takes, printf-style, the drops since the last warning, the window in ms and the total.
  OverflowWarning(core::Logger logger, std::string format, const core::Stopwatch& clock);

  void recordDrop();
  std::int64_t total() const { return total_.load(); }

 private:
  static constexpr std::int64_t kNever = INT64_MIN;

  core::Logger logger_;
  const std::string format_;
  const core::Stopwatch& clock_;
  std::atomic<std::int64_t> total_{0};
  std::atomic<std::int64_t> sinceLastWarning_{0};
  std::atomic<std::int64_t> lastWarningNanos_{kNever};
};

}  // namespace tavo::rest::stream
