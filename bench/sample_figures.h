#pragma once

// The p50 and p99 of a run's timed samples, and the timing of a step called again and again, for the benchmarks
// that print their own rows.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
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

// The sample at `fraction` (0.5 the median) of the samples in order.
inline double percentileOf(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

// A call too short to time alone: nanoseconds per call over each batch of `batch` calls, and the heap allocations
// per call that `allocations` (counting_allocations.h) counted meanwhile.
struct BatchedFigures {
  std::vector<double> nanos;
  double allocations = 0;
};

template <typename Call>
BatchedFigures measureBatched(Call&& call, int batches, int batch, const std::atomic<std::size_t>& allocations,
                              int warmUp = 0) {
  for (int i = 0; i < warmUp; ++i) call();
  BatchedFigures measured;
  measured.nanos.reserve(static_cast<std::size_t>(batches));
  std::size_t allocated = 0;
  for (int b = 0; b < batches; ++b) {
    const auto before = allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) call();
    const double nanos = nanosSince(start);
    allocated += allocations.load() - before;
    measured.nanos.push_back(nanos / batch);
  }
  measured.allocations = static_cast<double>(allocated) / (static_cast<double>(batches) * batch);
  return measured;
}

}  // namespace tavo::bench
