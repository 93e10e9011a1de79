#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "director/area_limiter.h"
#include "geometry/ptz_position.h"
#include "ptz/ptz_controller.h"

namespace tavo::director::lecture {

// What became of one command of a preset the lecture director played.
struct LecturePresetFeedback {
  bool successful = false;
  std::string message;

  bool operator==(const LecturePresetFeedback&) const = default;
  std::string toString() const;
};

// The lecture director's window on the rest of the server: the active project's presets and their camera
// positions, playing them and the active-preset bookkeeping, the clock, the live state, and the geometry that
// picks the blackboard framing the lecturer. One application-wide implementation; it keeps no state and is called
// from every lecture director's tracker-update thread at once. A preset's position is where its move takes
// `camera`, within the camera's limits (PTZController::reachablePosition); without a camera, where the move sends it.
class LectureDirectorService {
 public:
  virtual ~LectureDirectorService() = default;

  virtual std::unique_ptr<AreaLimiter> createAreaLimiter(std::int64_t deviceId) = 0;
  // The position of the preset's first camera move for the device; none when the preset is not in the active
  // project or has no complete move for the device.
  virtual std::optional<geometry::PTZPosition> getPositionForPreset(std::int64_t presetId, std::int64_t deviceId,
                                                                    const ptz::PTZController* camera) = 0;
  virtual std::optional<std::string> getPresetName(std::int64_t presetId) = 0;
  // Tilt and field of view interpolated at `pan` between the positions (ascending pan). Throws
  // std::invalid_argument "Cannot interpolate less than two presets".
  virtual geometry::PTZPosition interpolatePresets(double pan, const std::vector<geometry::PTZPosition>& positions) = 0;
  virtual bool isInContinuousBlackboardRange(const geometry::PTZPosition& position,
                                             const std::vector<std::int64_t>& presetIds, std::int64_t deviceId,
                                             const ptz::PTZController* camera) = 0;
  virtual bool isPresetApplied(std::int64_t presetId, std::int64_t deviceId) = 0;
  virtual bool isStillMovingToPreset(std::int64_t deviceId, std::int64_t presetId) = 0;
  // One feedback per played command; empty when the preset is not in the active project.
  virtual std::vector<LecturePresetFeedback> moveToPreset(std::int64_t presetId, double speed) = 0;
  virtual std::int64_t nanoTime() = 0;
  // The ids with a position for the device, by ascending pan (equal pans keep their order).
  virtual std::vector<std::int64_t> orderPresets(const std::vector<std::int64_t>& presetIds, std::int64_t deviceId,
                                                 const ptz::PTZController* camera) = 0;
  // The preset whose picture contains the lecturer and whose centre is nearest.
  virtual std::optional<std::int64_t> selectBlackboard(const geometry::PTZPosition& position,
                                                       const std::vector<std::int64_t>& presetIds,
                                                       std::int64_t deviceId, const ptz::PTZController* camera) = 0;
  virtual void sendAdaptiveShotSizeUpdate(std::int64_t deviceId, double score, bool reduced) = 0;
  virtual void sendSteadyUpdate(std::int64_t deviceId, bool enabled) = 0;
};

}  // namespace tavo::director::lecture
