/*
 * Keeps one stop token per thread, which scopes replace on entry and put back on exit, so they
 * must end in reverse order on the thread that opened them.
 */
#include "core/interruption.h"

namespace tavo::core {
namespace {

thread_local std::stop_token tlsStopToken;

}  // namespace

std::stop_token currentStopToken() noexcept {
  return tlsStopToken;
}

ScopedStopToken::ScopedStopToken(std::stop_token token) : previous_(tlsStopToken) {
  if (!previous_.stop_possible()) {
    tlsStopToken = std::move(token);
    return;
  }
  if (!token.stop_possible()) return;  // the outer token alone decides
  combined_ = std::stop_source();
  // A callback registered on an already stopped token runs at once, so an earlier stop carries
  // over into the combined token.
  fromPrevious_.emplace(previous_, RequestStop{&combined_});
  fromGiven_.emplace(token, RequestStop{&combined_});
  tlsStopToken = combined_.get_token();
}

ScopedStopToken::~ScopedStopToken() {
  fromGiven_.reset();
  fromPrevious_.reset();
  tlsStopToken = previous_;
}

std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds timeout) noexcept {
  using Clock = std::chrono::steady_clock;
  auto now = Clock::now();
  if (timeout <= std::chrono::nanoseconds::zero()) return now;
  // A century is "forever" here and keeps the platform's time conversions far from overflow.
  constexpr auto forever = std::chrono::hours(24 * 365 * 100);
  // Compared before the addition, because now plus nanoseconds::max() would overflow.
  if (timeout >= forever) return now + forever;
  return now + std::chrono::duration_cast<Clock::duration>(timeout);
}

}  // namespace tavo::core
