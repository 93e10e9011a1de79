#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavo::runtime {

// The life of one subscription to a stream, shared by every stage between the source and the subscriber:
// whether it still runs, what to release when it ends, and the delivery to the subscriber that is under way,
// so that cancel() can wait for it.
class SubscriptionState {
 public:
  bool isActive() const { return !ended_.load(std::memory_order_acquire); }
  bool isCancelled() const;

  // Runs `action` once when the subscription ends (cancel, completion or failure); at once if it has.
  void addTeardown(std::function<void()> action);

  // Ends the subscription from the subscriber's side. No delivery starts after it returns and a delivery
  // running on another thread has finished; like std::stop_callback, it does not wait when called from
  // inside that delivery. Do not cancel while holding a lock that the subscriber's callback takes.
  void cancel();
  // Ends it once a completion or failure has reached the subscriber.
  void terminate();

  // Bracket every call into the subscriber; beginDelivery() is false once the subscription has ended. One
  // delivery at a time. They take no lock: a delivery meets cancel() through two atomics, and only a cancel()
  // that waits for it is woken under the lock.
  bool beginDelivery();
  void endDelivery();

  // Demand: how many more items the subscriber has asked for. Unbounded unless the subscriber counts it:
  // limitDemand() starts the count at `initial`, request() adds to it (saturating). Hot broadcasts never wait
  // for a subscriber, so one that has no demand left when an item comes is failed and dropped.
  void limitDemand(std::uint64_t initial) { demand_.store(initial); }
  void request(std::uint64_t count);
  // Takes one item of demand; false when the subscriber counts its demand and none is left.
  bool takeDemand();
  static constexpr std::uint64_t kUnboundedDemand = std::numeric_limits<std::uint64_t>::max();

 private:
  void end(bool cancelled);

  mutable std::mutex mutex_;
  std::condition_variable deliveryEnded_;
  std::atomic<bool> ended_{false};
  bool cancelled_ = false;                        // guarded by mutex_
  std::vector<std::function<void()>> teardowns_;  // guarded by mutex_
  // The delivery under way: set by the delivering thread, read by cancel().
  std::atomic<bool> delivering_{false};
  std::atomic<std::thread::id> deliveringThread_;
  std::atomic<int> cancelsWaiting_{0};
  std::atomic<std::uint64_t> demand_{kUnboundedDemand};
};

// The handle of a subscription: cancels it when destroyed, so a subscriber's callbacks never outlive the
// object that holds the handle. release() lets the subscription run on until its stream ends.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::shared_ptr<SubscriptionState> state) : state_(std::move(state)) {}
  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept;
  ~Subscription() { cancel(); }

  void cancel();
  bool isActive() const { return state_ && state_->isActive(); }
  void release() { state_.reset(); }

 private:
  std::shared_ptr<SubscriptionState> state_;
};

}  // namespace tavo::runtime
