/*
 * Exercises nested stop scopes, interruptible waits and deadlines on a single thread. Stops are
 * requested before the waits begin, so the outcomes do not depend on timing between threads.
 */
#include "core/interruption.h"

#include <gtest/gtest.h>

#include <mutex>

namespace tavo::core {
namespace {

using namespace std::chrono_literals;

TEST(InterruptionTest, NestedScopesSeeEitherStopAndRestoreThePreviousToken) {
  EXPECT_FALSE(currentStopToken().stop_possible());
  std::stop_source outer;
  {
    ScopedStopToken outerScope(outer.get_token());
    std::stop_source inner;
    {
      ScopedStopToken innerScope(inner.get_token());
      EXPECT_FALSE(isInterrupted());
      outer.request_stop();
      EXPECT_TRUE(isInterrupted());
      EXPECT_THROW(throwIfInterrupted(), InterruptedError);
    }
    // The stop travels only from the two sources to the combined token, never from one source to
    // the other.
    EXPECT_FALSE(inner.stop_requested());
    EXPECT_TRUE(isInterrupted());
  }
  EXPECT_FALSE(currentStopToken().stop_possible());

  std::stop_source other;
  ScopedStopToken scope(other.get_token());
  {
    std::stop_source inner;
    ScopedStopToken innerScope(inner.get_token());
    inner.request_stop();
    EXPECT_TRUE(isInterrupted());
  }
  // The inner stop reached only the combined token, which was dropped with its scope; the token of
  // `other` is back and was never stopped.
  EXPECT_FALSE(isInterrupted());
}

TEST(InterruptionTest, InterruptibleWaitAnswersReadyTimesOutOrThrows) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  EXPECT_TRUE(waitUntilInterruptible(cv, lock, deadlineAfter(1s), [] { return true; }));
  EXPECT_FALSE(waitUntilInterruptible(cv, lock, deadlineAfter(1ms), [] { return false; }));

  std::stop_source stop;
  ScopedStopToken scope(stop.get_token());
  stop.request_stop();
  // The token is already stopped, so this throws at once instead of waiting out the ten seconds.
  EXPECT_THROW(waitUntilInterruptible(cv, lock, deadlineAfter(10s), [] { return false; }), InterruptedError);
  EXPECT_THROW(waitInterruptible(cv, lock, [] { return false; }), InterruptedError);
}

TEST(InterruptionTest, DeadlineAfterSaturates) {
  auto now = std::chrono::steady_clock::now();
  auto past = deadlineAfter(-5s);
  EXPECT_LE(past, std::chrono::steady_clock::now());
  // nanoseconds::max() is about 292 years and gets capped at a century, still well beyond the year
  // tested.
  EXPECT_GT(deadlineAfter(std::chrono::nanoseconds::max()), now + std::chrono::hours(24 * 365));
}

}  // namespace
}  // namespace tavo::core
