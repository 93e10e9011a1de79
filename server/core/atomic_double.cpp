#include "core/atomic_double.h"

#include <bit>

#include "core/int_conversion.h"
#include "core/value_hash.h"

namespace tavo::core {

AtomicDouble::AtomicDouble(double initial) : bits_(canonicalBits(initial)) {}

double AtomicDouble::get() const {
  return std::bit_cast<double>(bits_.load());
}

void AtomicDouble::set(double value) {
  bits_.store(canonicalBits(value));
}

std::int32_t AtomicDouble::intValue() const {
  return truncateToInt(get());
}

std::int64_t AtomicDouble::longValue() const {
  return truncateToLong(get());
}

}  // namespace tavo::core
