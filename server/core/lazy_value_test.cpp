/*
 * Checks that a lazy value is computed once even when threads compete for it, stays unset after a
 * failed computation, and travels with copies and assignments.
 */
#include "core/lazy_value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavo::core {
namespace {

TEST(LazyValueTest, ComputedOnceAcrossThreads) {
  LazyValue<int> value;
  std::atomic<int> computations = 0;
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        // A second computation would return 84, so it would show in the results as well as in the
        // counter.
        if (value.get([&] { return ++computations * 42; }) != 42) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(computations, 1);
  EXPECT_EQ(wrong, 0);
}

TEST(LazyValueTest, CopiesCarryAComputedValueAndAFailureLeavesItUnset) {
  LazyValue<int> value;
  EXPECT_THROW(value.get([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
  EXPECT_FALSE(value.isSet());
  EXPECT_EQ(value.get([] { return 7; }), 7);

  const LazyValue<int> copy = value;
  // The copy already holds 7, so this function must not run.
  EXPECT_EQ(copy.get([] { return 8; }), 7);
  LazyValue<int> assigned;
  assigned = LazyValue<int>();
  EXPECT_FALSE(assigned.isSet());
  assigned = value;
  EXPECT_EQ(assigned.get([] { return 9; }), 7);
}

}  // namespace
}  // namespace tavo::core
