#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/enum_names.h"
#include "devices/component.h"
#include "devices/device.h"
#include "geometry/border.h"
#include "ptz/single_streams.h"

namespace tavo::presets {
class ActivePreset;
}

namespace tavo::devices {

// The role of a device's director, whatever its kind: what preset execution, panorama capture and the REST
// layer ask of it.
class DirectorComponent : public virtual Component {
 public:
  static constexpr std::string_view kRoleName = "DirectorComponent";

  // Whether the director currently follows a subject.
  virtual bool isTracking() const = 0;
  // Keeps the director from steering until `action` ends, with an item, a failure or a cancellation. Returns at
  // once; pauses nest, and the director resumes when the last one has ended.
  virtual void pauseForAction(ptz::Completion action) = 0;
};

// The head-tracking, lecture and horse-tracking directors: they follow a subject and keep to border limits.
class TrackingDirectorComponent : public virtual DirectorComponent {
 public:
  static constexpr std::string_view kRoleName = "TrackingDirectorComponent";

  // Leaves the head tracker's steady mode now, where the kind has one.
  virtual void exitSteadyMode() = 0;
  // Moves one of the director's border limits to the camera's current picture edge and takes the new settings,
  // enabled or not. Throws IllegalStateError "No controller" without a controller component; the controller's
  // own errors pass through.
  virtual void learnBorderLimit(geometry::Border border) = 0;
};

class HeadTrackingDirectorComponent : public virtual TrackingDirectorComponent {
 public:
  static constexpr std::string_view kRoleName = "HeadTrackingDirectorComponent";

  // Enabled, built, both dependencies there and enabled, and the framing of the target stable.
  virtual bool isReadyForAutoCut() const = 0;
};

// What the lecture director does now, for the components that follow it.
enum class LectureDirectorState { LOST, TRACKING, BLACKBOARD, CONTINUOUS_BLACKBOARD };

class LectureDirectorRole : public virtual TrackingDirectorComponent {
 public:
  static constexpr std::string_view kRoleName = "LectureDirectorComponent";

  // The state of the director the component holds; none while it holds none (disabled or not built yet).
  virtual std::optional<LectureDirectorState> lectureState() const { return std::nullopt; }

  // Resets the adaptive shot size while the lecture director is in its tracking state; otherwise nothing.
  virtual void exitAdaptiveShotSize() = 0;
};

// One camera move of a preset: the device and where its camera goes (an absent axis is left to the default).
struct PresetPosition {
  std::optional<std::int64_t> deviceId;
  std::optional<double> pan;
  std::optional<double> tilt;
  std::optional<double> zoom;

  bool operator==(const PresetPosition&) const = default;
};

// A stored preset as the automatic-move director chooses among them: its id and name, its camera moves in
// order and its tags.
struct DirectorPreset {
  std::optional<std::int64_t> id;
  std::string name;
  std::vector<PresetPosition> moves;
  std::map<std::string, std::string> tags;
};

// The active project as the director sees it.
struct DirectorProject {
  std::optional<std::int64_t> id;
  std::vector<DirectorPreset> presets;
};

// What a preset move of the automatic-move director came to.
enum class PresetMoveResponse { SUCCESSFUL, NO_ACTIVE_PRESET, NO_PTZ_CONTROLLER, NO_AVAILABLE_PRESETS };

std::string toString(PresetMoveResponse response);

class AutoMoveDirectorRole : public virtual DirectorComponent {
 public:
  static constexpr std::string_view kRoleName = "AutoMoveDirectorComponent";

  // The next random move is due now. Throws IllegalStateError "Director is not initialized, probably disabled"
  // when no director is built; the same for the two below.
  virtual void triggerRandomAutoMove() = 0;
  // The director sends a zero movement at its next tick.
  virtual void stopAutoMove() = 0;
  // Starts a move to a random preset close to the device's active one, out of `presets` (the active project's).
  virtual PresetMoveResponse triggerPresetMove(const std::vector<DirectorPreset>& presets) = 0;
  // A move of the device's active preset has arrived; `project` is the active project, none without one.
  // Nothing happens while no director is built.
  virtual void onPresetCommandApplied(const std::optional<DirectorProject>& project, const PresetPosition& command,
                                      const std::shared_ptr<presets::ActivePreset>& activePreset) = 0;
};

inline std::shared_ptr<DirectorComponent> directorComponent(const Device& device) {
  return device.getComponent<DirectorComponent>(BaseKind::DIRECTOR);
}

}  // namespace tavo::devices

namespace tavo::core {

template <>
struct EnumNames<devices::PresetMoveResponse> {
  static constexpr std::string_view kTypeName = "PresetMoveResponse";
  static constexpr std::array kValues{
      std::pair{devices::PresetMoveResponse::SUCCESSFUL, std::string_view("SUCCESSFUL")},
      std::pair{devices::PresetMoveResponse::NO_ACTIVE_PRESET, std::string_view("NO_ACTIVE_PRESET")},
      std::pair{devices::PresetMoveResponse::NO_PTZ_CONTROLLER, std::string_view("NO_PTZ_CONTROLLER")},
      std::pair{devices::PresetMoveResponse::NO_AVAILABLE_PRESETS, std::string_view("NO_AVAILABLE_PRESETS")}};
};

}  // namespace tavo::core
