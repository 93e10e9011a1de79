/*
 * Pins down what a bounded send queue does when it is full, woken, detached or asked to close, and
 * how a push stream frames events and reports its end. The tests call the queue and the stream
 * directly, with no connection behind them.
 */
#include "http/push_stream.h"

#include <gtest/gtest.h>

namespace tavo::http {
namespace {

TEST(SendQueueTest, FullQueueAppliesItsPolicy) {
  struct Case {
    OverflowPolicy policy;
    EnqueueOutcome third;
    std::deque<int> left;
    bool open;
  };
  const Case cases[] = {
      {OverflowPolicy::DropOldest, EnqueueOutcome::DroppedOldest, {2, 3}, true},
      {OverflowPolicy::DropNewest, EnqueueOutcome::DroppedNewest, {1, 2}, true},
      {OverflowPolicy::Close, EnqueueOutcome::Overflowed, {}, false},
  };
  for (const auto& c : cases) {
    SendQueue<int> queue(2, c.policy);
    EXPECT_EQ(queue.push(1), EnqueueOutcome::Queued);
    EXPECT_EQ(queue.push(2), EnqueueOutcome::Queued);
    EXPECT_EQ(queue.push(3), c.third);
    // The count is one under Close too, although the queued 1 and 2 are gone as well.
    EXPECT_EQ(queue.dropped(), 1u);
    auto drained = queue.takeAll();
    EXPECT_EQ(drained.items, c.left);
    EXPECT_EQ(drained.overflowed, !c.open);
    EXPECT_EQ(queue.isOpen(), c.open);
  }
}

TEST(SendQueueTest, WakesOncePerDrainAndNeverAfterDetach) {
  SendQueue<int> queue(10, OverflowPolicy::Close);
  int wakes = 0;
  queue.attach([&] { ++wakes; });
  queue.push(1);
  queue.push(2);
  // The second push finds a wake-up still pending and adds none; the takeAll() below arms the next
  // one.
  EXPECT_EQ(wakes, 1);
  queue.takeAll();
  queue.push(3);
  EXPECT_EQ(wakes, 2);
  queue.detach();
  EXPECT_EQ(queue.push(4), EnqueueOutcome::Closed);
  EXPECT_EQ(wakes, 2);
}

TEST(SendQueueTest, CloseRequestWaitsForQueuedItems) {
  SendQueue<int> queue(4, OverflowPolicy::Close);
  queue.push(1);
  queue.requestClose();
  EXPECT_EQ(queue.push(2), EnqueueOutcome::Closed);
  // An item queued before the close request still comes out, and the request is reported along
  // with it.
  auto first = queue.takeOne();
  EXPECT_EQ(first.item, 1);
  EXPECT_TRUE(first.closeRequested);  // nothing waits any more
}

TEST(PushStreamTest, FormatsEventsLinePerLine) {
  EXPECT_EQ(formatEvent(R"({"type":"DEVICES_UPDATED"})"), "data:{\"type\":\"DEVICES_UPDATED\"}\n\n");
  EXPECT_EQ(formatEvent("a\nb", "tick"), "event:tick\ndata:a\ndata:b\n\n");
  // Empty text still yields one data line.
  EXPECT_EQ(formatEvent(""), "data:\n\n");
}

TEST(PushStreamTest, EndCallbackRunsOnceAlsoWhenRegisteredLate) {
  auto stream = PushStream::eventStream(4);
  std::vector<StreamEnd> seen;
  stream->onEnd([&](StreamEnd end) { seen.push_back(end); });
  stream->end(StreamEnd::Overflow);
  stream->end(StreamEnd::ClientGone);
  stream->onEnd([&](StreamEnd end) { seen.push_back(end); });
  // The first reason sticks: the later ClientGone changes nothing, and the callback registered
  // afterwards runs at once with Overflow.
  EXPECT_EQ(seen, (std::vector<StreamEnd>{StreamEnd::Overflow, StreamEnd::Overflow}));
  EXPECT_FALSE(stream->writeEvent("late"));
}

}  // namespace
}  // namespace tavo::http
