/*
 * Draws every number from one engine under one mutex, so concurrent callers share a single
 * sequence.
 */
#include "autocut/statemachine/random_source.h"

#include <stdexcept>

namespace tavo::autocut {

DeviceSeededRandomSource::DeviceSeededRandomSource() {
  std::random_device device;
  // Two device draws fill the upper and lower halves of the seed.
  engine_.seed((static_cast<std::uint64_t>(device()) << 32) ^ device());
}

float DeviceSeededRandomSource::nextFloat() {
  std::lock_guard lock(mutex_);
  // Keeps the top 24 bits, which a float holds exactly, so the largest result is 1 - 2^-24 and
  // never rounds to 1.
  return static_cast<float>(engine_() >> 40) * 0x1.0p-24f;
}

std::int32_t DeviceSeededRandomSource::nextInt(std::int32_t bound) {
  if (bound <= 0) throw std::invalid_argument("bound must be positive");
  std::lock_guard lock(mutex_);
  return std::uniform_int_distribution<std::int32_t>(0, bound - 1)(engine_);
}

double DeviceSeededRandomSource::nextDouble() {
  std::lock_guard lock(mutex_);
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

}  // namespace tavo::autocut
