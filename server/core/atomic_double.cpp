#include "core/atomic_double.h"

#include <bit>
#include <cmath>
#include <limits>

#include "core/value_hash.h"

namespace tavo::core {
namespace {

template <typename Integer>
Integer saturatingTruncate(double value) {
  if (std::isnan(value)) return 0;
  // Both limits as doubles: the upper one rounds up to 2^63 (2^31 is exact), so >= catches every overflow.
  if (value >= static_cast<double>(std::numeric_limits<Integer>::max())) return std::numeric_limits<Integer>::max();
  if (value <= static_cast<double>(std::numeric_limits<Integer>::min())) return std::numeric_limits<Integer>::min();
  return static_cast<Integer>(value);
}

}  // namespace

AtomicDouble::AtomicDouble(double initial) : bits_(canonicalBits(initial)) {}

double AtomicDouble::get() const {
  return std::bit_cast<double>(bits_.load());
}

void AtomicDouble::set(double value) {
  bits_.store(canonicalBits(value));
}

std::int32_t AtomicDouble::intValue() const {
  return saturatingTruncate<std::int32_t>(get());
}

std::int64_t AtomicDouble::longValue() const {
  return saturatingTruncate<std::int64_t>(get());
}

}  // namespace tavo::core
