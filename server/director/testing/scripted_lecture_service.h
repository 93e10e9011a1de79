#pragma once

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
#include "live/testing/recording_state_streaming_service.h"

namespace tavo::director::testing {

using geometry::PTZPosition;
using lecture::LecturePresetFeedback;

// Presets as positions by id, named "Board <id>" unless `names` holds another, and played by recording them; the
// preset a camera holds is what the test says. A board is chosen by the picture the camera shows for it. Its fields
// belong to the test; the director's thread reads them between the test's steps.
class ScriptedLectureService final : public lecture::LectureDirectorService {
 public:
  ScriptedLectureService();
  // Live messages go to `out` instead of `live`.
  explicit ScriptedLectureService(live::StateStreamingService& out);
  ~ScriptedLectureService() override;

  std::unique_ptr<AreaLimiter> createAreaLimiter(std::int64_t deviceId) override;
  std::optional<PTZPosition> getPositionForPreset(std::int64_t presetId, std::int64_t,
                                                  const ptz::PTZController*) override;
  std::optional<std::string> getPresetName(std::int64_t presetId) override;
  PTZPosition interpolatePresets(double pan, const std::vector<PTZPosition>& list) override;
  bool isInContinuousBlackboardRange(const PTZPosition&, const std::vector<std::int64_t>&, std::int64_t,
                                     const ptz::PTZController*) override;
  bool isPresetApplied(std::int64_t presetId, std::int64_t) override;
  bool isStillMovingToPreset(std::int64_t, std::int64_t) override;
  std::vector<LecturePresetFeedback> moveToPreset(std::int64_t presetId, double speed) override;
  std::int64_t nanoTime() override;
  std::vector<std::int64_t> orderPresets(const std::vector<std::int64_t>& ids, std::int64_t,
                                         const ptz::PTZController*) override;
  std::optional<std::int64_t> selectBlackboard(const PTZPosition& position, const std::vector<std::int64_t>& ids,
                                               std::int64_t, const ptz::PTZController*) override;
  void sendAdaptiveShotSizeUpdate(std::int64_t deviceId, double score, bool reduced) override;
  void sendSteadyUpdate(std::int64_t deviceId, bool enabled) override;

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
