/*
 * Checks with real threads that a stop request wakes a blocked body and that a timed join gives up
 * on one that ignores it.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/logging.h"
#include "runtime/blocking_queue.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

TEST(ThreadTest, StopEndsABlockingWaitInTheBodyAndTheOwnerJoins) {
  BlockingQueue<int> queue;
  std::promise<std::string> name;
  std::atomic<bool> interrupted{false};
  {
    Thread receiver("preview-broadcast", [&] {
      name.set_value(core::currentThreadName());
      try {
        queue.take();
      } catch (const core::InterruptedError&) {
        interrupted = true;
        throw;
      }
    });
    // Shows that the body has started before the destructor asks it to stop.
    EXPECT_EQ(name.get_future().get(), "preview-broadcast");
  }  // the destructor requests the stop and joins
  EXPECT_TRUE(interrupted);
}

TEST(ThreadTest, BoundedJoinReportsABodyThatIgnoresTheStop) {
  std::atomic<bool> release{false};
  Thread stubborn("stubborn", [&] {
    while (!release) std::this_thread::sleep_for(1ms);
  });
  stubborn.requestStop();
  // The failed join leaves the thread joinable, so it can be joined again once the body is
  // released.
  EXPECT_FALSE(stubborn.join(20ms));
  EXPECT_TRUE(stubborn.joinable());
  release = true;
  EXPECT_TRUE(stubborn.join());
  EXPECT_FALSE(stubborn.joinable());
}

}  // namespace
}  // namespace tavo::runtime
