#include "runtime/subscription.h"

namespace tavo::runtime {

bool SubscriptionState::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void SubscriptionState::addTeardown(std::function<void()> action) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_.load(std::memory_order_relaxed)) {
      teardowns_.push_back(std::move(action));
      return;
    }
  }
  action();
}

void SubscriptionState::cancel() {
  end(true);
  const auto self = std::this_thread::get_id();
  const auto done = [&] { return !delivering_.load() || deliveringThread_.load() == self; };
  if (done()) return;
  cancelsWaiting_.fetch_add(1);
  {
    std::unique_lock lock(mutex_);
    deliveryEnded_.wait(lock, done);
  }
  cancelsWaiting_.fetch_sub(1);
}

void SubscriptionState::terminate() {
  end(false);
}

void SubscriptionState::end(bool cancelled) {
  std::vector<std::function<void()>> teardowns;
  {
    std::lock_guard lock(mutex_);
    if (ended_.load(std::memory_order_relaxed)) return;
    ended_.store(true);  // sequentially consistent: see beginDelivery
    cancelled_ = cancelled;
    teardowns.swap(teardowns_);
  }
  for (auto& action : teardowns) action();
}

// beginDelivery and cancel each write their own flag, then read the other's, all sequentially consistent: at
// least one of them sees the other, so either the delivery does not start or cancel waits for it.
bool SubscriptionState::beginDelivery() {
  if (ended_.load(std::memory_order_acquire)) return false;
  deliveringThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  delivering_.store(true);
  if (ended_.load()) {
    endDelivery();
    return false;
  }
  return true;
}

void SubscriptionState::endDelivery() {
  delivering_.store(false);
  // A cancel that counted itself before this store is waiting or about to check under the lock.
  if (cancelsWaiting_.load() > 0) {
    std::lock_guard lock(mutex_);
    deliveryEnded_.notify_all();
  }
}

void SubscriptionState::request(std::uint64_t count) {
  auto current = demand_.load();
  while (current != kUnboundedDemand) {
    const auto next = count >= kUnboundedDemand - current ? kUnboundedDemand : current + count;
    if (demand_.compare_exchange_weak(current, next)) return;
  }
}

bool SubscriptionState::takeDemand() {
  auto current = demand_.load();
  while (current != kUnboundedDemand) {
    if (current == 0) return false;
    if (demand_.compare_exchange_weak(current, current - 1)) return true;
  }
  return true;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

void Subscription::cancel() {
  if (state_) state_->cancel();
}

}  // namespace tavo::runtime
