/*
 * Turns preset ids of the active project into camera positions and uses those to order boards,
 * interpolate between them and choose the one whose picture holds a given point. An id is resolved
 * to a preset, and the preset's moves for the device to a position within the camera's limits.
 * Playing goes to the preset service, whose table of active presets later tells whether the device
 * is on its way or has arrived. A preset that is not found, or has no move for the device, shows
 * up as an empty result or false, or is left out.
 */
#include "director/lecture/service/preset_lecture_director_service.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <unordered_set>

#include "core/java_text.h"
#include "director/director_logger.h"
#include "geometry/math_utils.h"
#include "geometry/preset_target.h"
#include "live/state_dto.h"

namespace tavo::director::lecture {
namespace {

using geometry::PTZPosition;

// Marks a command that is no candidate; selectBlackboard() passes over distances that are not
// finite.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// |a - b| on the circle, in [0, pi].
double angularDistance(double a, double b) {
  // The remainder is below a full turn; above half a turn the other way round is shorter. For 3.0
  // and -3.0 the difference of 6.0 becomes about 0.28.
  double d = std::fmod(std::abs(a - b), 2 * std::numbers::pi);
  if (d > std::numbers::pi) d = 2 * std::numbers::pi - d;
  return d;
}

}  // namespace

// The limiter gets the stopwatch behind nanoTime(), so its times and the director's come from one
// clock.
std::unique_ptr<AreaLimiter> PresetLectureDirectorService::createAreaLimiter(std::int64_t deviceId) {
  return std::make_unique<AreaLimiter>(c_.stateStreaming, c_.stopwatch, deviceId);
}

std::optional<db::PresetEntity> PresetLectureDirectorService::findPreset(std::int64_t presetId) {
  const std::int64_t projectId = c_.activeProject.getActiveProjectId();
  // Without an active project there is nothing to look in, so no transaction is opened. The
  // project id goes into the query below, which is why a preset of another project counts as
  // absent.
  if (projectId == core::ActiveProjectService::kNoActiveProject) return std::nullopt;
  return c_.transactions.inReadOnlyTransaction([&] { return c_.presetRepository.findById(presetId, projectId); });
}

std::optional<PTZPosition> PresetLectureDirectorService::positionOf(const db::PresetCommand& command,
                                                                    std::int64_t deviceId,
                                                                    const ptz::PTZController* camera) {
  const auto* move = std::get_if<db::MoveCameraToPositionPresetCommand>(&command);
  if (move == nullptr || move->deviceId != deviceId) return std::nullopt;
  // Where the move sends the camera (an axis it leaves out goes to its default) and where the camera stops: a
  // zoom left out is no wider than the camera's widest view.
  const PTZPosition target = geometry::presetTarget(move->pan, move->tilt, move->zoom);
  // The move's zoom is a field of view: 0.7 comes back as fov 0.7. Without a camera the target is
  // returned as it is, with no limits applied.
  return camera != nullptr ? camera->reachablePosition(target.pan(), target.tilt(), target.fov()) : target;
}

std::optional<PTZPosition> PresetLectureDirectorService::positionIn(const db::PresetEntity& preset,
                                                                    std::int64_t deviceId,
                                                                    const ptz::PTZController* camera) const {
  // The first move for the device decides and later ones are ignored, whereas selectBlackboard()
  // weighs each move of a preset.
  for (const db::PresetCommand& command : preset.getCommands()) {
    if (std::optional<PTZPosition> position = positionOf(command, deviceId, camera)) return position;
  }
  return std::nullopt;
}

std::optional<PTZPosition> PresetLectureDirectorService::getPositionForPreset(std::int64_t presetId,
                                                                              std::int64_t deviceId,
                                                                              const ptz::PTZController* camera) {
  const std::optional<db::PresetEntity> preset = findPreset(presetId);
  if (!preset) return std::nullopt;
  return positionIn(*preset, deviceId, camera);
}

std::optional<std::string> PresetLectureDirectorService::getPresetName(std::int64_t presetId) {
  const std::optional<db::PresetEntity> preset = findPreset(presetId);
  if (!preset) return std::nullopt;
  return preset->getName();
}

// Expects positions in ascending pan, the order orderPresets() gives to ids, and does not check
// it. Beyond an end the end position is returned with its own pan, not the one asked for.
PTZPosition PresetLectureDirectorService::interpolatePresets(double pan, const std::vector<PTZPosition>& positions) {
  if (positions.size() < 2) throw std::invalid_argument("Cannot interpolate less than two presets");
  const auto next =
      std::find_if(positions.begin(), positions.end(), [pan](const PTZPosition& p) { return p.pan() >= pan; });
  if (next == positions.begin()) return positions.front();
  if (next == positions.end()) return positions.back();
  const PTZPosition& previous = *(next - 1);
  // The element before next has a pan strictly below the wanted one, so the divisor is above zero.
  // Between pans -0.4 and 0.0 a pan of -0.1 gives t = 0.75, and views of 0.6 and 0.8 then give
  // 0.75.
  const double t = (pan - previous.pan()) / (next->pan() - previous.pan());
  return PTZPosition(pan, previous.tilt() + t * (next->tilt() - previous.tilt()),
                     previous.fov() + t * (next->fov() - previous.fov()));
}

bool PresetLectureDirectorService::isInContinuousBlackboardRange(const PTZPosition& position,
                                                                 const std::vector<std::int64_t>& presetIds,
                                                                 std::int64_t deviceId,
                                                                 const ptz::PTZController* camera) {
  // Checked first because interpolatePresets() throws on fewer than two positions.
  if (presetIds.size() < 2) {
    directorLogger().warn("Continuous mode enabled but there are less than two (%d) preset ids",
                          static_cast<int>(presetIds.size()));
    return false;
  }
  std::vector<PTZPosition> positions;
  positions.reserve(presetIds.size());
  for (const std::int64_t id : presetIds) {
    const std::optional<PTZPosition> found = getPositionForPreset(id, deviceId, camera);
    // One id without a position rejects the whole row, where orderPresets() would just drop it.
    if (!found) {
      directorLogger().warn("Cannot find at least one of the presets with id %s for device %lld",
                            core::textOf(presetIds), static_cast<long long>(deviceId));
      return false;
    }
    positions.push_back(*found);
  }
  // Between the ends the interpolated picture has the pan of position itself, so the tilt decides;
  // beyond an end the pan can fall outside too.
  const PTZPosition interpolated = interpolatePresets(position.pan(), positions);
  directorLogger().info("Interpolated preset position: %s", interpolated.toString());
  return geometry::MathUtils::frameContainsPoint(interpolated, position, kAspectRatio);
}

std::shared_ptr<presets::ActivePreset> PresetLectureDirectorService::activePresetOf(std::int64_t deviceId) const {
  const presets::PresetService::ActivePresets table = c_.presets.getActivePresets();
  const auto found = table->find(deviceId);
  return found == table->end() ? nullptr : found->second;
}

bool PresetLectureDirectorService::isPresetApplied(std::int64_t presetId, std::int64_t deviceId) {
  const std::shared_ptr<presets::ActivePreset> active = activePresetOf(deviceId);
  return active != nullptr && active->getId() == presetId && active->isApplied();
}

// Takes the device first and the preset second, the reverse of isPresetApplied(); both are 64-bit
// integers, so swapped arguments compile. The two are not opposites: a camera that arrived and
// then left gives false for both, and so does a device that holds another preset.
bool PresetLectureDirectorService::isStillMovingToPreset(std::int64_t deviceId, std::int64_t presetId) {
  const std::shared_ptr<presets::ActivePreset> active = activePresetOf(deviceId);
  return active != nullptr && active->getId() == presetId && !active->hasBeenApplied();
}

std::vector<LecturePresetFeedback> PresetLectureDirectorService::moveToPreset(std::int64_t presetId, double speed) {
  const std::int64_t projectId = c_.activeProject.getActiveProjectId();
  if (projectId == core::ActiveProjectService::kNoActiveProject) return {};
  // The preset is read and played inside one transaction, so execute() runs with it open. An
  // unknown preset gives the same empty list as having no active project.
  return c_.transactions.inReadOnlyTransaction([&] {
    std::vector<LecturePresetFeedback> feedback;
    const std::optional<db::PresetEntity> preset = c_.presetRepository.findById(presetId, projectId);
    if (!preset) return feedback;
    // The director picks its own shots, also for a camera that is live on programme.
    for (const presets::PresetFeedback& played : c_.presets.execute(*preset, speed, true, true)) {
      feedback.push_back({played.successful, played.message.str()});
    }
    return feedback;
  });
}

std::vector<std::int64_t> PresetLectureDirectorService::orderPresets(const std::vector<std::int64_t>& presetIds,
                                                                     std::int64_t deviceId,
                                                                     const ptz::PTZController* camera) {
  struct Entry {
    std::int64_t id;
    double pan;
  };
  std::vector<Entry> entries;
  std::unordered_set<std::int64_t> seen;
  for (const std::int64_t id : presetIds) {
    // Tested before the lookup, so a repeated id is read once and its first place settles ties.
    if (!seen.insert(id).second) continue;
    const std::optional<PTZPosition> position = getPositionForPreset(id, deviceId, camera);
    // A NaN pan would break the strict ordering the sort needs.
    if (position && std::isfinite(position->pan())) entries.push_back({id, position->pan()});
  }
  // Equal pans keep the order they were given in. Pans are compared as plain numbers here, without
  // wrapping: 3.1 sorts to the right of -3.1 although they are close on the circle.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.pan < b.pan; });
  std::vector<std::int64_t> ordered;
  ordered.reserve(entries.size());
  for (const Entry& entry : entries) ordered.push_back(entry.id);
  return ordered;
}

double PresetLectureDirectorService::commandToPositionDistance(const db::PresetCommand& command, std::int64_t deviceId,
                                                               const PTZPosition& position,
                                                               const ptz::PTZController* camera) {
  const std::optional<PTZPosition> frame = positionOf(command, deviceId, camera);
  if (!frame || !geometry::MathUtils::frameContainsPoint(*frame, position, kAspectRatio)) return kInfinity;
  const double dp = angularDistance(frame->pan(), position.pan());
  const double dt = angularDistance(frame->tilt(), position.tilt());
  // Left squared, which is enough for comparing: 0.3 in pan and 0.1 in tilt give 0.10.
  return dp * dp + dt * dt;
}

std::optional<std::int64_t> PresetLectureDirectorService::selectBlackboard(const PTZPosition& position,
                                                                           const std::vector<std::int64_t>& presetIds,
                                                                           std::int64_t deviceId,
                                                                           const ptz::PTZController* camera) {
  std::optional<std::int64_t> best;
  double bestDistance = std::numeric_limits<double>::max();
  for (const std::int64_t id : presetIds) {
    const std::optional<db::PresetEntity> preset = findPreset(id);
    if (!preset) {
      directorLogger().warn("Preset with id %lld not found in active project", static_cast<long long>(id));
      continue;
    }
    for (const db::PresetCommand& command : preset->getCommands()) {
      const double d = commandToPositionDistance(command, deviceId, position, camera);
      // Strictly less, so of two equally near presets the one listed first wins.
      if (std::isfinite(d) && d < bestDistance) {
        bestDistance = d;
        best = id;
      }
    }
  }
  return best;
}

void PresetLectureDirectorService::sendAdaptiveShotSizeUpdate(std::int64_t deviceId, double score, bool reduced) {
  c_.stateStreaming.sendState(live::AdaptiveShotSizeStateDto{deviceId, score, reduced});
}

void PresetLectureDirectorService::sendSteadyUpdate(std::int64_t deviceId, bool enabled) {
  c_.stateStreaming.sendState(live::SteadyModeStateDto{deviceId, enabled});
}

}  // namespace tavo::director::lecture
