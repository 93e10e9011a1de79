#pragma once

#include <atomic>
#include <cstdint>

namespace tavo::core {

// A double that one thread may set while others read, held as its bit pattern in an atomic 64-bit integer with
// sequentially consistent access. NaN is stored as the canonical NaN.
class AtomicDouble {
 public:
  explicit AtomicDouble(double initial = 0.0);

  double get() const;
  void set(double value);

  double doubleValue() const { return get(); }
  float floatValue() const { return static_cast<float>(get()); }
  // Truncated toward zero, saturating at the type's limits; NaN gives 0.
  std::int32_t intValue() const;
  std::int64_t longValue() const;

 private:
  std::atomic<std::uint64_t> bits_;
};

}  // namespace tavo::core
