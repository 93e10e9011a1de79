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
  std::unique_lock lock(mutex_);
  auto self = std::this_thread::get_id();
  deliveryEnded_.wait(lock, [&] { return !delivering_ || deliveringThread_ == self; });
}

void SubscriptionState::terminate() {
  end(false);
}

void SubscriptionState::end(bool cancelled) {
  std::vector<std::function<void()>> teardowns;
  {
    std::lock_guard lock(mutex_);
    if (ended_.load(std::memory_order_relaxed)) return;
    ended_.store(true, std::memory_order_release);
    cancelled_ = cancelled;
    teardowns.swap(teardowns_);
  }
  for (auto& action : teardowns) action();
}

bool SubscriptionState::beginDelivery() {
  std::lock_guard lock(mutex_);
  if (ended_.load(std::memory_order_relaxed)) return false;
  delivering_ = true;
  deliveringThread_ = std::this_thread::get_id();
  return true;
}

void SubscriptionState::endDelivery() {
  std::lock_guard lock(mutex_);
  delivering_ = false;
  deliveringThread_ = std::thread::id();
  deliveryEnded_.notify_all();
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
