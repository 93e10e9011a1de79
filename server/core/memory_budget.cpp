/*
 * Takes shares of a common byte limit: a reservation first rules out what could never fit, then
 * asks the budget's atomic counter.
 */
#include "core/memory_budget.h"

namespace tavo::core {

bool MemoryBudget::tryTake(std::size_t bytes) {
  auto current = used_.load();
  do {
    // Subtracting from the limit, instead of adding to the count, avoids overflow.
    if (bytes > limit_ || current > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(current, current + bytes));
  return true;
}

MemoryReservation::Refusal MemoryReservation::grow(std::size_t bytes) {
  if (bytes == 0) return Refusal::kNone;
  if (bytes > budget_->limit() || held_ > budget_->limit() - bytes) return Refusal::kTooLarge;
  if (!budget_->tryTake(bytes)) return Refusal::kBusy;
  held_ += bytes;
  return Refusal::kNone;
}

}  // namespace tavo::core
