/*
 * Checks that the queue releases states in the order of their tickets whatever the order of
 * completion, that each state comes out once, and that a reset makes older tickets worthless.
 * Distinct reading texts or cut states identify which change came out. The last test completes 400
 * tickets from four threads and reconstructs the whole order from the lists they received.
 */
#include "components/detectors/ordered_presentation_emission_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace tavo::components {
namespace {

using detection::VideoCutState;

// The text serves as a label that shows which completion a released state came from.
autocut::PresentationReaderState reading(const std::string& text) {
  autocut::PresentationReaderState state;
  state.currentText = text;
  return state;
}

std::vector<VideoCutState> cutStates(const std::vector<devices::PresentationAnalysisState>& states) {
  std::vector<VideoCutState> cuts;
  for (const auto& state : states) cuts.push_back(state.cutState);
  return cuts;
}

TEST(OrderedPresentationEmissionQueueTest, ALaterChangeWaitsForEveryEarlierOne) {
  OrderedPresentationEmissionQueue queue;
  const auto first = queue.enqueue(VideoCutState::CUT);
  const auto second = queue.enqueue(VideoCutState::NONE);
  const auto third = queue.enqueue(VideoCutState::BLACK);
  EXPECT_EQ(first, (EmissionTicket{0, 0}));
  EXPECT_EQ(third.toString(), "EmissionTicket[sequence=2, generation=0]");

  // Tickets 2 and 1 are ready now but ticket 0 is not, so nothing may come out until it is
  // completed.
  EXPECT_TRUE(queue.complete(third, std::nullopt).empty());
  EXPECT_TRUE(queue.complete(second, reading("Kaffee Pause")).empty());
  const auto released = queue.complete(first, reading("Agenda 2024"));
  EXPECT_EQ(cutStates(released),
            (std::vector<VideoCutState>{VideoCutState::CUT, VideoCutState::NONE, VideoCutState::BLACK}));
  EXPECT_EQ(released[0].readerState, reading("Agenda 2024"));
  EXPECT_EQ(released[1].readerState, reading("Kaffee Pause"));
  // A change completed without a reading is still released, in its place and with an empty reader
  // state.
  EXPECT_FALSE(released[2].readerState);

  EXPECT_TRUE(queue.complete(first, std::nullopt).empty()) << "each state is released once";
  const auto next = queue.enqueue(VideoCutState::ANIMATION);
  EXPECT_EQ(queue.complete(next, std::nullopt),
            (std::vector<devices::PresentationAnalysisState>{{VideoCutState::ANIMATION, std::nullopt}}));
  EXPECT_EQ(queue.complete(next, std::nullopt).size(), 0u);
  EXPECT_EQ(devices::PresentationAnalysisState{}.toString(),
            "PresentationAnalysisState[cutState=NONE, readerState=null]");
}

TEST(OrderedPresentationEmissionQueueTest, AResetVoidsTheOlderGenerationsTickets) {
  OrderedPresentationEmissionQueue queue;
  const auto old = queue.enqueue(VideoCutState::CUT);
  queue.reset();
  EXPECT_EQ(queue.generation(), 1);
  const auto fresh = queue.enqueue(VideoCutState::NONE);
  EXPECT_EQ(fresh, (EmissionTicket{0, 1})) << "sequences start again";
  // The old ticket has the same sequence 0 as the fresh one. Were the generation ignored, its late
  // reading would be released in the fresh change's place.
  EXPECT_TRUE(queue.complete(old, reading("late")).empty());
  EXPECT_EQ(cutStates(queue.complete(fresh, std::nullopt)), std::vector<VideoCutState>{VideoCutState::NONE});
}

TEST(OrderedPresentationEmissionQueueTest, CompletionsFromManyThreadsReleaseEveryStateOnceInOrder) {
  OrderedPresentationEmissionQueue queue;
  std::vector<EmissionTicket> tickets;
  for (int i = 0; i < 400; ++i) tickets.push_back(queue.enqueue(i % 2 ? VideoCutState::CUT : VideoCutState::NONE));
  std::mutex mutex;
  std::vector<std::vector<devices::PresentationAnalysisState>> lists;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Thread 0 takes 399, 395 down to 3 and thread 3 takes 396, 392 down to 0, so the threads
      // share no ticket. Going downwards makes later changes finish before earlier ones.
      for (int i = 399 - t; i >= 0; i -= 4) {
        auto list = queue.complete(tickets[static_cast<std::size_t>(i)], reading(std::to_string(i)));
        // The lock is taken after complete() returned, so the lists may be stored in a different
        // order from their release; the sort below makes up for that.
        std::lock_guard lock(mutex);
        // Empty lists are dropped because the sort reads the front element of each list.
        if (!list.empty()) lists.push_back(std::move(list));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each list is a run of consecutive changes; laid end to end by their first, they are every change once.
  std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) {
    return std::stoi(*a.front().readerState->currentText) < std::stoi(*b.front().readerState->currentText);
  });
  std::vector<int> order;
  for (const auto& list : lists) {
    for (const auto& state : list) order.push_back(std::stoi(*state.readerState->currentText));
  }
  ASSERT_EQ(order.size(), 400u);
  for (int i = 0; i < 400; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace tavo::components
