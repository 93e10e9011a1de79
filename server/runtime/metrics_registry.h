#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavo::runtime {

// Tags of a metric, as name and value; their order does not matter.
using MetricTags = std::vector<std::pair<std::string, std::string>>;

// A count that only grows.
class Counter {
 public:
  void increment(double amount = 1.0);
  double count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> count_{0.0};
};

// How often something took how long: count, total and maximum of the recorded durations.
class Timer {
 public:
  void record(std::chrono::nanoseconds duration);
  // Runs f and records how long it took, also when it throws.
  template <typename F>
  decltype(auto) recordCallable(F&& f) {
    struct Stop {
      Timer& timer;
      std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
      ~Stop() { timer.record(std::chrono::steady_clock::now() - start); }
    } stop{*this};
    return std::forward<F>(f)();
  }

  std::uint64_t count() const;
  std::chrono::nanoseconds totalTime() const;
  std::chrono::nanoseconds max() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  std::int64_t totalNanos_ = 0;
  std::int64_t maxNanos_ = 0;
};

// The server's metrics: counters, gauges read on demand and timers, each named and optionally tagged, for
// export as JSON ("/q/metrics") and in the Prometheus text format ("/q/metrics/prometheus"). Created once by
// the composition root and handed to the services that report (the prediction services).
class MetricsRegistry {
 public:
  // The counter or timer of this name and tags, created on first use; the reference stays valid as long as
  // the registry. A name already used by another kind of metric is refused with std::invalid_argument.
  Counter& counter(const std::string& name, const MetricTags& tags = {});
  Timer& timer(const std::string& name, const MetricTags& tags = {});
  // Reports value() at every export; replaces a gauge of the same name and tags. `value` must stay callable
  // until removeGauge() or the registry ends.
  void gauge(const std::string& name, std::function<double()> value, const MetricTags& tags = {});
  void removeGauge(const std::string& name, const MetricTags& tags = {});
  // What the metric of this name measures: the "# HELP" line of its Prometheus families.
  void describe(const std::string& name, std::string description);

  // {"name": 3.0, "name;tag=value": 1.0, "timer;type=POSE": {"count": 2, "totalSeconds": 0.5, "maxSeconds": 0.3}}
  std::string toJson() const;
  std::string toPrometheus() const;

 private:
  enum class Kind { kCounter, kGauge, kTimer };
  struct Metric {
    Kind kind;
    std::string name;
    MetricTags tags;  // sorted by tag name
    std::unique_ptr<Counter> counter;
    std::unique_ptr<Timer> timer;
    std::function<double()> gauge;
  };
  using Key = std::pair<std::string, MetricTags>;

  struct Row;

  Metric& findOrAdd(Kind kind, const std::string& name, const MetricTags& tags);
  std::vector<Row> snapshot() const;

  mutable std::mutex mutex_;
  std::map<Key, Metric> metrics_;
  std::map<std::string, Kind> kinds_;
  std::map<std::string, std::string> descriptions_;
};

}  // namespace tavo::runtime
