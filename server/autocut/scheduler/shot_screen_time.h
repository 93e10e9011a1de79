#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavo::autocut {

enum class ShotKind { PRESET, DEVICE };

std::string_view toString(ShotKind kind);

// A shot on programme: a stored preset by its id, or a camera that holds no active preset by its device id.
struct ShotId {
  ShotKind kind = ShotKind::PRESET;
  std::int64_t id = 0;

  bool operator==(const ShotId&) const = default;
  // PRESET before DEVICE, then by id.
  auto operator<=>(const ShotId&) const = default;
  // "ShotId[kind=PRESET, id=4]".
  std::string toString() const;
};

// One stretch of a shot on air within a snapshot's window; an open end while the shot is still on air.
struct ShotScreenTimeInterval {
  ShotId shotId;
  std::int64_t startNanos = 0;
  std::optional<std::int64_t> endNanos;

  bool operator==(const ShotScreenTimeInterval&) const = default;
  std::string toString() const;
};

// The whole window of a tracker at one moment, for the live timeline of the browser.
struct ShotScreenTimeSnapshot {
  std::int64_t windowNanos = 0;
  std::int64_t observedAtNanos = 0;
  std::set<ShotId> liveShotIds;
  // By start, then PRESET before DEVICE, then by id.
  std::vector<ShotScreenTimeInterval> intervals;

  bool operator==(const ShotScreenTimeSnapshot&) const = default;
  std::string toString() const;
};

// Which shots were on air over a sliding window and for how long. The shot scheduler feeds it the live shots and
// scores presets by their screen time; it reads no clock (every call brings the caller's time, nanoseconds of
// one monotonic clock) and has no lock: calls on one tracker must be serialised by the caller. A time earlier
// than the last observation makes it forget everything.
class ShotScreenTimeTracker {
 public:
  struct ClosedInterval {
    std::int64_t startNanos;
    std::int64_t endNanos;
    bool operator==(const ClosedInterval&) const = default;
    std::string toString() const;
  };

  static constexpr std::int64_t kSchedulerWindowNanos = 300'000'000'000;

  explicit ShotScreenTimeTracker(std::int64_t windowNanos) : windowNanos_(windowNanos) {}

  // Accounts the time since the last observation to the shots that were live and takes the new set; true when
  // the set changed.
  bool observe(const std::set<ShotId>& liveShotIds, std::int64_t nowNanos);
  // The shot's time on air within the window ending now, its running stretch included.
  std::int64_t getScreenTimeNanos(const ShotId& shotId, std::int64_t nowNanos);
  ShotScreenTimeSnapshot snapshot(std::int64_t nowNanos);
  void clear();

  std::int64_t windowNanos() const { return windowNanos_; }
  // The closed intervals of the shot, oldest first; for tests and diagnostics.
  std::vector<ClosedInterval> closedIntervals(const ShotId& shotId) const;

 private:
  // True when the clock ran backwards and everything was forgotten.
  bool resetOnClockRegression(std::int64_t nowNanos);
  void appendInterval(const ShotId& shot, std::int64_t start, std::int64_t end);
  void prune(std::int64_t nowNanos);
  static void mergeOpenInterval(std::vector<ShotScreenTimeInterval>& intervals, const ShotId& shot,
                                std::int64_t openStart);

  const std::int64_t windowNanos_;
  std::map<ShotId, std::vector<ClosedInterval>> closed_;
  std::set<ShotId> live_;
  std::optional<std::int64_t> lastObservation_;
};

}  // namespace tavo::autocut
