#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace tavo::core {

// A bound on memory that many concurrent tasks share: the HTTP server's bound on request bodies and on what is
// built from them while they are handled. A task takes its share before it allocates and gives it back when done.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}

  // False, taking nothing, when `bytes` more would pass the limit.
  [[nodiscard]] bool tryTake(std::size_t bytes);
  void giveBack(std::size_t bytes) { used_ -= bytes; }
  std::size_t used() const { return used_; }
  std::size_t limit() const { return limit_; }

 private:
  std::atomic<std::size_t> used_{0};
  const std::size_t limit_;
};

// What one task holds of a budget; it grows as the task builds and is given back whole when destroyed. Grown
// from one thread at a time.
class MemoryReservation {
 public:
  enum class Refusal {
    kNone,
    kBusy,      // other tasks hold too much now; it may fit later
    kTooLarge,  // more than the whole budget: it never fits
  };

  explicit MemoryReservation(std::shared_ptr<MemoryBudget> budget) : budget_(std::move(budget)) {}
  ~MemoryReservation() { budget_->giveBack(held_); }
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;

  // Takes `bytes` more; on a refusal nothing is taken.
  [[nodiscard]] Refusal grow(std::size_t bytes);
  std::size_t held() const { return held_; }

 private:
  std::shared_ptr<MemoryBudget> budget_;
  std::size_t held_ = 0;
};

}  // namespace tavo::core
