#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/simulated_stopwatch.h"
#include "director/lecture/lecture_director_service.h"
#include "geometry/math_utils.h"
#include "live/testing/recording_state_streaming_service.h"

namespace tavo::director::testing {

using geometry::PTZPosition;
using lecture::LecturePresetFeedback;

// Presets as positions by id, named "Board <id>" unless `names` holds another, and played by recording them; the
// preset a camera holds is what the test says. Its fields belong to the test; the director's thread reads them
// between the test's steps.
class ScriptedLectureService final : public lecture::LectureDirectorService {
 public:
  ScriptedLectureService() : out_(live) {}
  // Live messages go to `out` instead of `live`.
  explicit ScriptedLectureService(live::StateStreamingService& out) : out_(out) {}

  std::unique_ptr<AreaLimiter> createAreaLimiter(std::int64_t deviceId) override {
    return std::make_unique<AreaLimiter>(out_, clock, deviceId);
  }
  std::optional<PTZPosition> getPositionForPreset(std::int64_t presetId, std::int64_t) override {
    const auto found = positions.find(presetId);
    if (found == positions.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> getPresetName(std::int64_t presetId) override {
    if (!positions.contains(presetId)) return std::nullopt;
    if (const auto named = names.find(presetId); named != names.end()) return named->second;
    return "Board " + std::to_string(presetId);
  }
  PTZPosition interpolatePresets(double pan, const std::vector<PTZPosition>& list) override {
    return pan <= list.front().pan() ? list.front() : list.back();
  }
  bool isInContinuousBlackboardRange(const PTZPosition&, const std::vector<std::int64_t>&, std::int64_t) override {
    return inContinuousRange;
  }
  bool isPresetApplied(std::int64_t presetId, std::int64_t) override { return applied && *applied == presetId; }
  bool isStillMovingToPreset(std::int64_t, std::int64_t) override { return false; }
  std::vector<LecturePresetFeedback> moveToPreset(std::int64_t presetId, double speed) override {
    played.emplace_back(presetId, speed);
    if (onPlay) onPlay(presetId);
    if (!positions.contains(presetId)) return {};
    return {{true, "Camera moved to position"}};
  }
  std::int64_t nanoTime() override { return clock.nanoTime(); }
  std::vector<std::int64_t> orderPresets(const std::vector<std::int64_t>& ids, std::int64_t) override {
    std::vector<std::int64_t> ordered;
    for (const std::int64_t id : ids) {
      if (positions.contains(id)) ordered.push_back(id);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [this](std::int64_t a, std::int64_t b) { return positions[a].pan() < positions[b].pan(); });
    return ordered;
  }
  std::optional<std::int64_t> selectBlackboard(const PTZPosition& position, const std::vector<std::int64_t>& ids,
                                               std::int64_t) override {
    std::optional<std::int64_t> best;
    double bestDistance = 1e300;
    for (const std::int64_t id : ids) {
      if (!positions.contains(id) || !geometry::MathUtils::frameContainsPoint(positions[id], position, 16.0 / 9.0)) {
        continue;
      }
      const double d =
          std::pow(positions[id].pan() - position.pan(), 2) + std::pow(positions[id].tilt() - position.tilt(), 2);
      if (d < bestDistance) {
        bestDistance = d;
        best = id;
      }
    }
    return best;
  }
  void sendAdaptiveShotSizeUpdate(std::int64_t deviceId, double score, bool reduced) override {
    out_.sendState(live::AdaptiveShotSizeStateDto{deviceId, score, reduced});
  }
  void sendSteadyUpdate(std::int64_t deviceId, bool enabled) override {
    out_.sendState(live::SteadyModeStateDto{deviceId, enabled});
  }

  core::SimulatedStopwatch clock;
  live::testing::RecordingStateStreamingService live;
  std::map<std::int64_t, PTZPosition> positions;
  std::map<std::int64_t, std::string> names;
  std::vector<std::pair<std::int64_t, double>> played;
  std::optional<std::int64_t> applied;
  bool inContinuousRange = false;
  // Runs inside every play, on the director's thread, as a preset's own commands would.
  std::function<void(std::int64_t)> onPlay;

 private:
  live::StateStreamingService& out_;
};

}  // namespace tavo::director::testing
