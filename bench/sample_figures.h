#pragma once

// The p50 and p99 of a run's timed samples, and the timing of a step called again and again, for the benchmarks
// that print their own rows.

#include <algorithm>
#include <chrono>
#include <vector>

namespace tavo::bench {

struct Figures {
  double p50 = 0;
  double p99 = 0;
};

inline Figures figuresOf(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double fraction) {
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
  };
  return {at(0.5), at(0.99)};
}

inline double nanosSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Nanoseconds a call of `step`, after `warmUp` untimed calls.
template <typename Step>
Figures measure(Step&& step, int warmUp, int samples) {
  for (int i = 0; i < warmUp; ++i) step();
  std::vector<double> timed;
  timed.reserve(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    timed.push_back(nanosSince(start));
  }
  return figuresOf(std::move(timed));
}

}  // namespace tavo::bench
