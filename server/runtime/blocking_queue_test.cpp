/*
 * Checks the blocking queue's capacity, timeouts, interruption and priority order. Blocking calls
 * run in std::async tasks, so the test thread can free a place or request a stop and then collect
 * the result or exception through the future.
 */
#include "runtime/blocking_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

TEST(BlockingQueueTest, BoundedQueueRefusesOfferAndBlocksPutUntilRoom) {
  BlockingQueue<int> queue(2);
  EXPECT_TRUE(queue.offer(1));
  EXPECT_TRUE(queue.offer(2));
  EXPECT_FALSE(queue.offer(3));

  auto producer = std::async(std::launch::async, [&] { queue.put(3); });
  // The queue still holds 1 and 2, so the put must be waiting; the take() below frees the place it
  // needs.
  EXPECT_EQ(producer.wait_for(20ms), std::future_status::timeout);
  EXPECT_EQ(queue.take(), 1);
  producer.get();
  EXPECT_EQ(queue.take(), 2);
  EXPECT_EQ(queue.take(), 3);
  EXPECT_THROW(BlockingQueue<int>(0), std::invalid_argument);
}

TEST(BlockingQueueTest, PollTimesOutAndWaitsEndOnInterruption) {
  BlockingQueue<int> queue;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(queue.poll(20ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_EQ(queue.tryPoll(), std::nullopt);

  std::stop_source stop;
  auto taker = std::async(std::launch::async, [&] {
    // The token applies to the thread that waits, so it is installed inside the task.
    core::ScopedStopToken scope(stop.get_token());
    return queue.take();
  });
  std::this_thread::sleep_for(10ms);
  stop.request_stop();
  EXPECT_THROW(taker.get(), core::InterruptedError);

  // The stop was requested before this poll begins, so it must end by interruption and not by its
  // limit of 10 s.
  auto poller = std::async(std::launch::async, [&] {
    core::ScopedStopToken scope(stop.get_token());
    return queue.poll(10s);
  });
  EXPECT_THROW(poller.get(), core::InterruptedError);
}

TEST(BlockingQueueTest, PriorityQueueServesLeastFirstAndRemovesMatches) {
  struct Task {
    long timestamp;
    std::string device;
    bool operator<(const Task& other) const { return timestamp < other.timestamp; }
  };
  PriorityBlockingQueue<Task> queue;
  queue.put({30, "b"});
  queue.put({10, "a"});
  queue.put({20, "a"});
  queue.put({40, "c"});

  // Takes out 10 and 20, leaving 30 and 40. The takes below then show that the heap is still in
  // order, and that a later 5 overtakes the waiting 40.
  auto removed = queue.removeIf([](const Task& task) { return task.device == "a"; });
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.take().timestamp, 30);
  queue.put({5, "d"});
  EXPECT_EQ(queue.take().timestamp, 5);
  EXPECT_EQ(queue.take().timestamp, 40);
  EXPECT_TRUE(queue.drain().empty());
}

}  // namespace
}  // namespace tavo::runtime
