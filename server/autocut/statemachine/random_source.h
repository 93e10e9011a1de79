#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace tavo::autocut {

// Where automatic cutting draws its chance from: which of several equal candidates goes on air and how long a
// shot stays free. One source per run, shared by the state machine and the shot rules; tests script it.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Uniform in [0, 1) with 24 bits of resolution.
  virtual float nextFloat() = 0;
  // Uniform in [0, bound); bound must be positive.
  virtual std::int32_t nextInt(std::int32_t bound) = 0;
  // Uniform in [0, 1) with 53 bits of resolution.
  virtual double nextDouble() = 0;
};

// The production source: a 64-bit Mersenne twister seeded from the operating system, safe to share.
class DeviceSeededRandomSource final : public RandomSource {
 public:
  DeviceSeededRandomSource();
  explicit DeviceSeededRandomSource(std::uint64_t seed) : engine_(seed) {}

  // RandomSource
  float nextFloat() override;
  std::int32_t nextInt(std::int32_t bound) override;
  double nextDouble() override;

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

}  // namespace tavo::autocut
