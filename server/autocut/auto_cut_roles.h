#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autocut/statemachine/decision_records.h"
#include "detection/video_cut_state.h"
#include "devices/component_roles.h"

namespace tavo::autocut {

// What automatic cutting asks of the auto-cut roles of a device. The device-components area implements them;
// the role registry and the service read them, tests use fakes.
class AutoCutRole : public devices::AutoCutComponent {
 public:
  // The id of the device the role is attached to; none while it is not attached.
  virtual std::optional<std::int64_t> attachedDeviceId() const = 0;
  // The role's text form in log lines.
  virtual std::string describe() const = 0;
};

// A fixed stage camera.
class StageAutoCutRole : public AutoCutRole {
 public:
  virtual std::optional<ProgramTimeOverride> programTimeOverride() const = 0;
};

// The audience camera.
class AudienceAutoCutRole : public AutoCutRole {
 public:
  virtual std::optional<ProgramTimeOverride> programTimeOverride() const = 0;
};

// The presentation input, with the verdict of the presentation analyser it follows.
class PresentationAutoCutRole : public AutoCutRole {
 public:
  virtual std::optional<ProgramTimeOverride> programTimeOverride() const = 0;
  // None while the role follows no analyser; NONE until the analyser's first result.
  virtual std::optional<detection::VideoCutState> analyzerCutState() const = 0;
};

// A camera that can show a speaker, and, at one of its stage presets, the stage.
class SpeakerAutoCutRole : public AutoCutRole {
 public:
  virtual std::optional<ProgramTimeOverride> programTimeOverride() const = 0;
  virtual std::optional<ProgramTimeOverride> pipProgramTimeOverride() const = 0;
  // The switcher input that shows this speaker beside the presentation; may be absent or blank.
  virtual std::optional<std::string> pipInput() const = 0;
  // Enabled with a picture-in-picture input.
  virtual bool isPIPDefined() const = 0;
  // The stored presets that make this camera a stage camera.
  virtual std::vector<std::int64_t> stagePresetIds() const = 0;
  // The head tracking of the device, if it directs, is ready for a speaker shot.
  virtual bool isReadyForAutoCutSpeakerShot() const = 0;
  // The camera as a stage camera; none when it has no stage presets (or is disabled).
  virtual std::optional<StageCam> getStageCamState() const = 0;
  // The camera follows its person.
  virtual bool isTracking() const = 0;
  // Its person tracker holds at least one person.
  virtual bool isPersonDetected() const = 0;
  // Its lecture director is at the blackboard.
  virtual bool isSpeakerFocus() const = 0;
};

// A microphone that tells who speaks.
class AudioAutoCutRole : public AutoCutRole {
 public:
  virtual std::vector<std::int64_t> speakerPresets() const = 0;
  virtual std::vector<std::int64_t> staticSpeakerDeviceIds() const = 0;
  // The speaker cameras this microphone may cut to, in order; empty while disabled.
  virtual std::vector<std::shared_ptr<SpeakerAutoCutRole>> getAvailableSpeakerDevices() const = 0;
  virtual bool isDominantSpeaker() const = 0;
  virtual bool isOverriddenAsDominantSpeaker() const = 0;
  virtual bool isDetectingAudienceSound() const = 0;
  // The constant name of the sound class the device's audio analyser reports now; none without an analyser.
  virtual std::optional<std::string> analyzerLabel() const = 0;
};

// Which of the given stored presets can be used now; the shot scheduler implements it.
class PresetAvailabilityFilter {
 public:
  virtual ~PresetAvailabilityFilter() = default;
  virtual std::vector<std::int64_t> filterAvailablePresets(const std::vector<std::int64_t>& presetIds) = 0;
};

}  // namespace tavo::autocut
