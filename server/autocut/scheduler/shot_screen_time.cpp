/*
 * Turns the live sets a caller reports into closed intervals per shot and measures how much of a
 * sliding window they fill. observe() books the time since the previous observation to the old
 * live set before taking the new one, so the stretch since the last observation stays open and is
 * added at read time. getScreenTimeNanos() and snapshot() also prune, and clear everything on a
 * backward clock, so they change state and need the same serialising as observe().
 */
#include "autocut/scheduler/shot_screen_time.h"

#include <algorithm>

namespace tavo::autocut {
namespace {

std::string setText(const std::set<ShotId>& shots) {
  std::string text = "[";
  bool first = true;
  for (const auto& shot : shots) {
    if (!first) text += ", ";
    first = false;
    text += shot.toString();
  }
  return text + "]";
}

}  // namespace

// A value other than PRESET prints as DEVICE.
std::string_view toString(ShotKind kind) {
  return kind == ShotKind::PRESET ? "PRESET" : "DEVICE";
}

std::string ShotId::toString() const {
  // The qualified call is needed because the member toString() hides the free function of the same
  // name.
  return "ShotId[kind=" + std::string(autocut::toString(kind)) + ", id=" + std::to_string(id) + "]";
}

std::string ShotScreenTimeInterval::toString() const {
  return "ShotScreenTimeInterval[shotId=" + shotId.toString() + ", startNanos=" + std::to_string(startNanos) +
         ", endNanos=" + (endNanos ? std::to_string(*endNanos) : std::string("null")) + "]";
}

std::string ShotScreenTimeSnapshot::toString() const {
  std::string list = "[";
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    if (i > 0) list += ", ";
    list += intervals[i].toString();
  }
  list += "]";
  return "ShotScreenTimeSnapshot[windowNanos=" + std::to_string(windowNanos) +
         ", observedAtNanos=" + std::to_string(observedAtNanos) + ", liveShotIds=" + setText(liveShotIds) +
         ", intervals=" + list + "]";
}

std::string ShotScreenTimeTracker::ClosedInterval::toString() const {
  return "ClosedInterval[startNanos=" + std::to_string(startNanos) + ", endNanos=" + std::to_string(endNanos) + "]";
}

bool ShotScreenTimeTracker::resetOnClockRegression(std::int64_t nowNanos) {
  // An equal time is no regression, and before the first observation there is nothing to compare
  // with. Reads leave lastObservation_ alone, so the comparison is with the last observe().
  if (!lastObservation_ || nowNanos >= *lastObservation_) return false;
  clear();
  return true;
}

void ShotScreenTimeTracker::clear() {
  closed_.clear();
  live_.clear();
  lastObservation_.reset();
}

bool ShotScreenTimeTracker::observe(const std::set<ShotId>& liveShotIds, std::int64_t nowNanos) {
  resetOnClockRegression(nowNanos);
  if (lastObservation_ && nowNanos > *lastObservation_) {
    // This must run before live_ is replaced: the elapsed time belongs to the shots that were live
    // during it. A shot that stays live gets its interval extended at each observation.
    for (const auto& shot : live_) appendInterval(shot, *lastObservation_, nowNanos);
  }
  // After a reset live_ is empty, so a non-empty set counts as changed even when the same shots
  // are still on air.
  bool changed = liveShotIds != live_;
  live_ = liveShotIds;
  lastObservation_ = nowNanos;
  prune(nowNanos);
  return changed;
}

void ShotScreenTimeTracker::appendInterval(const ShotId& shot, std::int64_t start, std::int64_t end) {
  auto& intervals = closed_[shot];
  // Adjoining stretches are joined: a shot observed live at 0, 1 and 2 s holds one interval 0 to 2
  // s. After a break the starts differ and a new interval begins.
  if (!intervals.empty() && intervals.back().endNanos == start) {
    intervals.back().endNanos = end;
  } else {
    intervals.push_back({start, end});
  }
}

void ShotScreenTimeTracker::prune(std::int64_t nowNanos) {
  const auto cutoff = nowNanos - windowNanos_;
  for (auto entry = closed_.begin(); entry != closed_.end();) {
    auto& intervals = entry->second;
    // Intervals are appended in time order, so everything before the first one that ends after the
    // cutoff can go. With a window of 300 s, an interval of 0 to 400 s is kept whole at 450 s
    // (cutoff 150 s) and dropped at 700 s (cutoff 400 s), because an end equal to the cutoff no
    // longer reaches into the window.
    auto firstKept = std::find_if(intervals.begin(), intervals.end(),
                                  [cutoff](const ClosedInterval& interval) { return interval.endNanos > cutoff; });
    intervals.erase(intervals.begin(), firstKept);
    // Shots without intervals lose their map entry, so closed_ does not grow with shots that left
    // the window.
    entry = intervals.empty() ? closed_.erase(entry) : std::next(entry);
  }
}

std::int64_t ShotScreenTimeTracker::getScreenTimeNanos(const ShotId& shotId, std::int64_t nowNanos) {
  if (resetOnClockRegression(nowNanos)) return 0;
  prune(nowNanos);
  const auto windowStart = nowNanos - windowNanos_;
  std::int64_t total = 0;
  if (auto found = closed_.find(shotId); found != closed_.end()) {
    for (const auto& interval : found->second) {
      // Pruning keeps intervals that straddle the window start, so they are clipped here: 0 to 400
      // s read at 450 s counts 400 - 150 = 250 s.
      total +=
          std::max<std::int64_t>(0, std::min(interval.endNanos, nowNanos) - std::max(interval.startNanos, windowStart));
    }
  }
  // The open stretch starts at the last observation, not when the shot went live, since the time
  // before that is already closed. Observed at 0, 1 and 2 s and read at 3 s, a shot has 2 s closed
  // and 1 s open.
  if (lastObservation_ && live_.contains(shotId)) {
    total += std::max<std::int64_t>(0, nowNanos - std::max(*lastObservation_, windowStart));
  }
  return total;
}

ShotScreenTimeSnapshot ShotScreenTimeTracker::snapshot(std::int64_t nowNanos) {
  resetOnClockRegression(nowNanos);
  prune(nowNanos);
  const auto windowStart = nowNanos - windowNanos_;
  std::vector<ShotScreenTimeInterval> intervals;
  for (const auto& [shot, closed] : closed_) {
    for (const auto& interval : closed) {
      auto start = std::max(interval.startNanos, windowStart);
      auto end = std::min(interval.endNanos, nowNanos);
      if (end > start) intervals.push_back({shot, start, end});
    }
  }
  if (lastObservation_) {
    // When the last observation lies before the window, the open stretch starts at the window's
    // edge and its closed predecessor has been pruned, so nothing is left to merge with.
    for (const auto& shot : live_) mergeOpenInterval(intervals, shot, std::max(*lastObservation_, windowStart));
  }
  // Merging appends the open intervals at the end, so the order by start has to be made
  // afterwards.
  std::stable_sort(intervals.begin(), intervals.end(), [](const auto& a, const auto& b) {
    if (a.startNanos != b.startNanos) return a.startNanos < b.startNanos;
    return a.shotId < b.shotId;
  });
  return {windowNanos_, nowNanos, live_, std::move(intervals)};
}

void ShotScreenTimeTracker::mergeOpenInterval(std::vector<ShotScreenTimeInterval>& intervals, const ShotId& shot,
                                              std::int64_t openStart) {
  // A closed interval that ends where the open one starts is the same stretch on air: 10 to 20 s
  // closed and open from 20 s become one interval open from 10 s.
  auto found = std::find_if(intervals.rbegin(), intervals.rend(), [&](const ShotScreenTimeInterval& interval) {
    return interval.shotId == shot && interval.endNanos == openStart;
  });
  if (found != intervals.rend()) {
    auto start = found->startNanos;
    // A reverse iterator's base() lies one element further on, hence std::next. The start is
    // copied first because erasing invalidates what found refers to.
    intervals.erase(std::next(found).base());
    intervals.push_back({shot, start, std::nullopt});
  } else {
    intervals.push_back({shot, openStart, std::nullopt});
  }
}

std::vector<ShotScreenTimeTracker::ClosedInterval> ShotScreenTimeTracker::closedIntervals(const ShotId& shotId) const {
  auto found = closed_.find(shotId);
  return found == closed_.end() ? std::vector<ClosedInterval>{} : found->second;
}

}  // namespace tavo::autocut
