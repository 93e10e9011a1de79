#include "rest/stream/overflow_warning.h"

namespace tavo::rest::stream {

OverflowWarning::OverflowWarning(core::Logger logger, std::string format, const core::Stopwatch& clock)
    : logger_(std::move(logger)), format_(std::move(format)), clock_(clock) {}

void OverflowWarning::recordDrop() {
  const auto total = ++total_;
  ++sinceLastWarning_;
  const auto now = clock_.nanoTime();
  auto last = lastWarningNanos_.load();
  if (last != kNever && now - last < kWindowMillis * 1'000'000) return;
  // Only the thread that moves the mark logs; the others' drops wait for the next window.
  if (!lastWarningNanos_.compare_exchange_strong(last, now)) return;
  const auto dropped = sinceLastWarning_.exchange(0);
  logger_.warn(format_.c_str(), dropped, kWindowMillis, total);
}

}  // namespace tavo::rest::stream
