#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/stopwatch.h"
#include "db/preset_entity.h"
#include "db/preset_repository.h"
#include "db/transaction_manager.h"
#include "director/lecture/lecture_director_service.h"
#include "live/state_streaming_service.h"
#include "presets/preset_service.h"
#include "startup/active_project_service.h"

namespace tavo::director::lecture {

// The server's lecture director service: presets of the active project, read in a read-only transaction of the
// calling tracker thread, played through the preset service, and the geometry that picks a blackboard.
// Stateless; called from every lecture director's update thread at once.
class PresetLectureDirectorService final : public LectureDirectorService {
 public:
  struct Collaborators {
    presets::PresetService& presets;
    db::PresetRepository& presetRepository;
    core::ActiveProjectService& activeProject;
    db::TransactionManager& transactions;
    core::Stopwatch& stopwatch;
    live::StateStreamingService& stateStreaming;
  };

  // Every preset picture is judged at this aspect ratio.
  static constexpr double kAspectRatio = 16.0 / 9.0;

  explicit PresetLectureDirectorService(Collaborators collaborators) : c_(collaborators) {}

  // LectureDirectorService
  std::unique_ptr<AreaLimiter> createAreaLimiter(std::int64_t deviceId) override;
  std::optional<geometry::PTZPosition> getPositionForPreset(std::int64_t presetId, std::int64_t deviceId,
                                                            const ptz::PTZController* camera) override;
  std::optional<std::string> getPresetName(std::int64_t presetId) override;
  geometry::PTZPosition interpolatePresets(double pan, const std::vector<geometry::PTZPosition>& positions) override;
  bool isInContinuousBlackboardRange(const geometry::PTZPosition& position, const std::vector<std::int64_t>& presetIds,
                                     std::int64_t deviceId, const ptz::PTZController* camera) override;
  bool isPresetApplied(std::int64_t presetId, std::int64_t deviceId) override;
  bool isStillMovingToPreset(std::int64_t deviceId, std::int64_t presetId) override;
  std::vector<LecturePresetFeedback> moveToPreset(std::int64_t presetId, double speed) override;
  std::int64_t nanoTime() override { return c_.stopwatch.nanoTime(); }
  // A repeated id keeps its first place only.
  std::vector<std::int64_t> orderPresets(const std::vector<std::int64_t>& presetIds, std::int64_t deviceId,
                                         const ptz::PTZController* camera) override;
  std::optional<std::int64_t> selectBlackboard(const geometry::PTZPosition& position,
                                               const std::vector<std::int64_t>& presetIds, std::int64_t deviceId,
                                               const ptz::PTZController* camera) override;
  void sendAdaptiveShotSizeUpdate(std::int64_t deviceId, double score, bool reduced) override;
  void sendSteadyUpdate(std::int64_t deviceId, bool enabled) override;

  // The position a camera move takes the device's camera to, an axis it leaves out at its default, within the
  // camera's limits; none for another device or another kind of command.
  static std::optional<geometry::PTZPosition> positionOf(const db::PresetCommand& command, std::int64_t deviceId,
                                                         const ptz::PTZController* camera);
  // The squared angular distance between the move's picture centre and `position` (pan and tilt wrap), or
  // +infinity when the move gives no position or its picture does not hold `position`.
  static double commandToPositionDistance(const db::PresetCommand& command, std::int64_t deviceId,
                                          const geometry::PTZPosition& position, const ptz::PTZController* camera);

 private:
  // Looks the preset up in the active project, in the caller's transaction or a read-only one of its own.
  std::optional<db::PresetEntity> findPreset(std::int64_t presetId);
  std::optional<geometry::PTZPosition> positionIn(const db::PresetEntity& preset, std::int64_t deviceId,
                                                  const ptz::PTZController* camera) const;
  std::shared_ptr<presets::ActivePreset> activePresetOf(std::int64_t deviceId) const;

  Collaborators c_;
};

}  // namespace tavo::director::lecture
