/*
 * Keeps metrics in a map ordered by name and sorted tags, and renders them as JSON or Prometheus
 * text. Counters, timers and gauges are registered through findOrAdd() under the registry's lock;
 * counters and timers are then updated through the returned references without it. Both exports
 * start from snapshot(), which copies the map's content under the lock and calls the gauges after
 * releasing it. The Prometheus export relies on the map's order to keep the rows of one name
 * together.
 */
#include "runtime/metrics_registry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tavo::runtime {
namespace {

// Sorting puts equal names side by side, so comparing neighbours finds duplicates. It also makes
// {y=2, x=1} and {x=1, y=2} the same map key.
MetricTags sortedTags(MetricTags tags) {
  std::sort(tags.begin(), tags.end());
  for (std::size_t i = 1; i < tags.size(); ++i) {
    if (tags[i].first == tags[i - 1].first) throw std::invalid_argument("Duplicate metric tag " + tags[i].first);
  }
  return tags;
}

// The name "hits" with the tags x=1 and y=2 gives "hits;x=1;y=2".
std::string jsonKey(const std::string& name, const MetricTags& tags) {
  std::string key = name;
  for (const auto& [tag, value] : tags) key += ";" + tag + "=" + value;
  return key;
}

std::string promNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[32];
  // to_chars writes the shortest digits that read back as the same double, whatever the locale:
  // 4.0 becomes "4", 0.4 becomes "0.4". It adds no terminator, so the string must end at
  // result.ptr.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// "pose.queue" becomes "pose_queue" and "2xx" becomes "_2xx". Prometheus allows a colon in metric
// names but not in label names, hence the flag.
std::string promName(const std::string& name, bool label) {
  std::string out;
  for (char c : name) {
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (!label && c == ':');
    out += ok ? c : '_';
  }
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out.front()))) out.insert(out.begin(), '_');
  return out;
}

std::string promLabels(const MetricTags& tags) {
  if (tags.empty()) return "";
  std::string out = "{";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) out += ',';
    out += promName(tags[i].first, true) + "=\"";
    for (char c : tags[i].second) {
      // An unescaped quotation mark would end the label value early.
      if (c == '\\' || c == '"') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else {
        out += c;
      }
    }
    out += '"';
  }
  return out + "}";
}

// Help texts escape only the backslash and the line break.
std::string promHelp(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      // A raw line break would end the HELP line and leave the rest of the text to be parsed as a
      // line of its own.
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

double seconds(std::chrono::nanoseconds duration) {
  return static_cast<double>(duration.count()) / 1e9;
}

}  // namespace

void Counter::increment(double amount) {
  if (amount < 0) throw std::invalid_argument("A counter only grows");
  double current = count_.load(std::memory_order_relaxed);
  // A failed exchange reloads current, so the sum is computed afresh and no concurrent increment
  // is lost. Relaxed order is enough because the count publishes no other data.
  while (!count_.compare_exchange_weak(current, current + amount, std::memory_order_relaxed)) {
  }
}

void Timer::record(std::chrono::nanoseconds duration) {
  // A negative duration counts as a recording of zero length, so the total never shrinks through
  // it.
  auto nanos = std::max<std::int64_t>(duration.count(), 0);
  std::lock_guard lock(mutex_);
  ++count_;
  totalNanos_ += nanos;
  maxNanos_ = std::max(maxNanos_, nanos);
}

std::uint64_t Timer::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::chrono::nanoseconds Timer::totalTime() const {
  std::lock_guard lock(mutex_);
  return std::chrono::nanoseconds(totalNanos_);
}

std::chrono::nanoseconds Timer::max() const {
  std::lock_guard lock(mutex_);
  return std::chrono::nanoseconds(maxNanos_);
}

// The caller must hold mutex_. The kind belongs to the name alone, whatever the tags, so each
// metric found under a name has the kind asked for. The checks come before the first write, so a
// refused call leaves the registry unchanged.
MetricsRegistry::Metric& MetricsRegistry::findOrAdd(Kind kind, const std::string& name, const MetricTags& tags) {
  if (name.empty()) throw std::invalid_argument("A metric needs a name");
  auto sorted = sortedTags(tags);
  auto known = kinds_.find(name);
  if (known != kinds_.end() && known->second != kind) {
    throw std::invalid_argument("Metric " + name + " is already registered as another kind");
  }
  kinds_[name] = kind;
  Key key{name, sorted};
  auto it = metrics_.find(key);
  if (it == metrics_.end()) {
    Metric metric{kind, name, sorted, nullptr, nullptr, nullptr};
    if (kind == Kind::kCounter) metric.counter = std::make_unique<Counter>();
    if (kind == Kind::kTimer) metric.timer = std::make_unique<Timer>();
    // Map nodes do not move when others are added, and the counter or timer sits behind a
    // unique_ptr, so references handed out earlier stay valid.
    it = metrics_.emplace(std::move(key), std::move(metric)).first;
  }
  return it->second;
}

Counter& MetricsRegistry::counter(const std::string& name, const MetricTags& tags) {
  std::lock_guard lock(mutex_);
  return *findOrAdd(Kind::kCounter, name, tags).counter;
}

Timer& MetricsRegistry::timer(const std::string& name, const MetricTags& tags) {
  std::lock_guard lock(mutex_);
  return *findOrAdd(Kind::kTimer, name, tags).timer;
}

void MetricsRegistry::gauge(const std::string& name, std::function<double()> value, const MetricTags& tags) {
  if (!value) throw std::invalid_argument("A gauge needs a value function");
  std::lock_guard lock(mutex_);
  findOrAdd(Kind::kGauge, name, tags).gauge = std::move(value);
}

void MetricsRegistry::removeGauge(const std::string& name, const MetricTags& tags) {
  // Declared before the lock guard, so it is destroyed after the guard has released the mutex.
  std::function<double()> removed;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  auto it = metrics_.find(Key{name, sortedTags(tags)});
  if (it == metrics_.end() || it->second.kind != Kind::kGauge) return;
  removed = std::move(it->second.gauge);
  // The entry in kinds_ stays, so the name remains reserved for gauges.
  metrics_.erase(it);
}

void MetricsRegistry::describe(const std::string& name, std::string description) {
  std::lock_guard lock(mutex_);
  // Kept apart from the metrics, so a name can be described before or after its first use; the
  // last description wins.
  descriptions_[name] = std::move(description);
}

// A copy of one metric for an export: value serves counters and gauges, while count, total and max
// serve timers.
struct MetricsRegistry::Row {
  Kind kind;
  std::string name;
  MetricTags tags;
  std::string description;
  double value = 0;
  std::uint64_t count = 0;
  std::chrono::nanoseconds total{0};
  std::chrono::nanoseconds max{0};
};

std::vector<MetricsRegistry::Row> MetricsRegistry::snapshot() const {
  std::vector<Row> rows;
  std::vector<std::function<double()>> gauges;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, metric] : metrics_) {
      Row row{metric.kind, metric.name, metric.tags, {}};
      if (auto described = descriptions_.find(metric.name); described != descriptions_.end()) {
        row.description = described->second;
      }
      if (metric.counter) row.value = metric.counter->count();
      if (metric.timer) {
        row.count = metric.timer->count();
        row.total = metric.timer->totalTime();
        row.max = metric.timer->max();
      }
      rows.push_back(std::move(row));
      // Pushed for counters and timers too, as an empty function, so that gauges[i] always belongs
      // to rows[i].
      gauges.push_back(metric.gauge);
    }
  }
  // Gauges read their sources (queues, counters of services) outside the registry's lock.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A gauge may itself use the registry here; under the lock that would deadlock, since mutex_
    // is not recursive.
    if (gauges[i]) rows[i].value = gauges[i]();
  }
  return rows;
}

std::string MetricsRegistry::toJson() const {
  // Starting from an object makes an empty registry export "{}" rather than "null".
  nlohmann::json out = nlohmann::json::object();
  for (const auto& row : snapshot()) {
    auto key = jsonKey(row.name, row.tags);
    if (row.kind == Kind::kTimer) {
      out[key] = {{"count", row.count}, {"totalSeconds", seconds(row.total)}, {"maxSeconds", seconds(row.max)}};
    } else if (std::isfinite(row.value)) {
      out[key] = row.value;
    } else {
      // JSON has no notation for NaN or infinity.
      out[key] = nullptr;
    }
  }
  return out.dump();
}

std::string MetricsRegistry::toPrometheus() const {
  std::string out;
  std::string lastFamily;
  // Writes the header only when the family changes, so rows of one family must follow each other.
  auto family = [&](const std::string& name, const char* type, const std::string& description) {
    if (name == lastFamily) return;
    lastFamily = name;
    if (!description.empty()) out += "# HELP " + name + " " + promHelp(description) + "\n";
    out += "# TYPE " + name + " " + type + "\n";
  };
  // One snapshot serves both passes, so each gauge is called once per export.
  auto rows = snapshot();
  for (const auto& row : rows) {
    auto labels = promLabels(row.tags);
    auto name = promName(row.name, false);
    if (row.kind == Kind::kCounter) {
      family(name + "_total", "counter", row.description);
      out += name + "_total" + labels + " " + promNumber(row.value) + "\n";
    } else if (row.kind == Kind::kGauge) {
      family(name, "gauge", row.description);
      out += name + labels + " " + promNumber(row.value) + "\n";
    } else {
      family(name + "_seconds", "summary", row.description);
      out += name + "_seconds_count" + labels + " " + std::to_string(row.count) + "\n";
      out += name + "_seconds_sum" + labels + " " + promNumber(seconds(row.total)) + "\n";
    }
  }
  // The maxima form families of their own, after the summaries.
  for (const auto& row : rows) {
    // Written in the first pass, the maxima of a timer with two tag sets would alternate with its
    // summary rows and repeat the TYPE lines of both families.
    if (row.kind != Kind::kTimer) continue;
    auto name = promName(row.name, false) + "_seconds_max";
    family(name, "gauge", row.description);
    out += name + promLabels(row.tags) + " " + promNumber(seconds(row.max)) + "\n";
  }
  return out;
}

}  // namespace tavo::runtime
