/*
 * Answers a lecture director's questions from plain maps and flags that the test fills in, and
 * records the presets it is told to play. A preset exists when `positions` holds its id; names,
 * ordering, board choice and play results all follow from that map. Playing moves nothing and
 * leaves `applied` alone, so a test that wants the preset to take effect sets these itself, for
 * example in `onPlay`. Time comes from the simulated clock, and live messages go through one
 * output reference.
 */
#include "director/testing/scripted_lecture_service.h"

#include <algorithm>
#include <cmath>

#include "geometry/math_utils.h"

namespace tavo::director::testing {

// The reference binds to the object's own recorder, which is declared before it.
ScriptedLectureService::ScriptedLectureService() : out_(live) {}

ScriptedLectureService::ScriptedLectureService(live::StateStreamingService& out) : out_(out) {}

ScriptedLectureService::~ScriptedLectureService() = default;

std::unique_ptr<AreaLimiter> ScriptedLectureService::createAreaLimiter(std::int64_t deviceId) {
  return std::make_unique<AreaLimiter>(out_, clock, deviceId);
}

std::optional<PTZPosition> ScriptedLectureService::getPositionForPreset(std::int64_t presetId, std::int64_t,
                                                                        const ptz::PTZController*) {
  const auto found = positions.find(presetId);
  if (found == positions.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> ScriptedLectureService::getPresetName(std::int64_t presetId) {
  // The position decides whether the preset exists: an entry in `names` alone gives no name.
  if (!positions.contains(presetId)) return std::nullopt;
  if (const auto named = names.find(presetId); named != names.end()) return named->second;
  return "Board " + std::to_string(presetId);
}

PTZPosition ScriptedLectureService::interpolatePresets(double pan, const std::vector<PTZPosition>& list) {
  // Picks an end of the list rather than a point between: with pans -0.4, 0 and 0.4, a pan of -0.3
  // gives the last one. The list must not be empty.
  return pan <= list.front().pan() ? list.front() : list.back();
}

bool ScriptedLectureService::isInContinuousBlackboardRange(const PTZPosition&, const std::vector<std::int64_t>&,
                                                           std::int64_t, const ptz::PTZController*) {
  return inContinuousRange;
}

bool ScriptedLectureService::isPresetApplied(std::int64_t presetId, std::int64_t) {
  return applied && *applied == presetId;
}

bool ScriptedLectureService::isStillMovingToPreset(std::int64_t, std::int64_t) {
  return false;
}

std::vector<LecturePresetFeedback> ScriptedLectureService::moveToPreset(std::int64_t presetId, double speed) {
  // Recorded before the lookup, so `played` also holds ids without a position; `onPlay` runs for
  // them too, and only the feedback is empty.
  played.emplace_back(presetId, speed);
  if (onPlay) onPlay(presetId);
  if (!positions.contains(presetId)) return {};
  return {{true, "Camera moved to position"}};
}

std::int64_t ScriptedLectureService::nanoTime() {
  return clock.nanoTime();
}

std::vector<std::int64_t> ScriptedLectureService::orderPresets(const std::vector<std::int64_t>& ids, std::int64_t,
                                                               const ptz::PTZController*) {
  std::vector<std::int64_t> ordered;
  for (const std::int64_t id : ids) {
    // Unknown ids must go before the sort, whose operator[] would otherwise insert default
    // positions into the map.
    if (positions.contains(id)) ordered.push_back(id);
  }
  // By rising pan; presets with equal pan keep the caller's order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [this](std::int64_t a, std::int64_t b) { return positions[a].pan() < positions[b].pan(); });
  return ordered;
}

std::optional<std::int64_t> ScriptedLectureService::selectBlackboard(const PTZPosition& position,
                                                                     const std::vector<std::int64_t>& ids, std::int64_t,
                                                                     const ptz::PTZController* camera) {
  std::optional<std::int64_t> best;
  double bestDistance = 1e300;
  for (const std::int64_t id : ids) {
    if (!positions.contains(id)) continue;
    // The picture the camera shows for the board, within its limits.
    const PTZPosition& board = positions[id];
    // Without a camera the stored position itself serves as the picture.
    const PTZPosition picture =
        camera != nullptr ? camera->reachablePosition(board.pan(), board.tilt(), board.fov()) : board;
    if (!geometry::MathUtils::frameContainsPoint(picture, position, 16.0 / 9.0)) continue;
    // Squared distance to the stored position, not to the reachable picture; squaring keeps the
    // order. Boards 0.2 and 0.3 away in pan give 0.04 and 0.09, so the first wins.
    const double d =
        std::pow(positions[id].pan() - position.pan(), 2) + std::pow(positions[id].tilt() - position.tilt(), 2);
    // Strictly less: of two equally near boards the one earlier in `ids` stays.
    if (d < bestDistance) {
      bestDistance = d;
      best = id;
    }
  }
  return best;
}

void ScriptedLectureService::sendAdaptiveShotSizeUpdate(std::int64_t deviceId, double score, bool reduced) {
  out_.sendState(live::AdaptiveShotSizeStateDto{deviceId, score, reduced});
}

void ScriptedLectureService::sendSteadyUpdate(std::int64_t deviceId, bool enabled) {
  out_.sendState(live::SteadyModeStateDto{deviceId, enabled});
}

}  // namespace tavo::director::testing
