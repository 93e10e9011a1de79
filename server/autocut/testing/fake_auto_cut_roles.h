/*
 * Stands in for the auto-cut roles in tests: what a role reports is mostly a public field, read
 * afresh at each query, so a change shows at the next call. A shared template answers for the
 * component side, and the final role classes add the answers of one role interface each. No fake
 * derives one field from another, so a test must set a consistent combination itself. The preset
 * filter at the end works in the same way from a list of ids.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autocut/auto_cut_roles.h"

namespace tavo::autocut::testing {

// The component side of a fake role: enabled flag, the device it is attached to, a name. Tests set the fields.
template <typename Role>
class FakeRole : public Role {
 public:
  FakeRole(std::string name, std::optional<std::int64_t> deviceId) : name(std::move(name)), deviceId(deviceId) {}

  std::string name;
  // nullopt makes a role that is attached to no device.
  std::optional<std::int64_t> deviceId;
  // Atomic, so a test can flip it while another thread reads it; the plain fields have no such
  // protection.
  std::atomic<bool> enabled{true};

  // Component
  devices::ComponentFeedback getFeedback() const override { return {}; }
  // Every fake role reports this id, speaker and audio roles included, so roles cannot be told
  // apart by it.
  devices::ComponentId getId() const override { return devices::ComponentId::AUTO_CUT_STAGE; }
  bool isEnabled() const override { return enabled; }
  void onComponentRemoved(devices::Component&) override {}
  void onComponentUpdated(devices::Component&) override {}
  void onUninstall() override {}
  void resetSettings() override {}
  void setEnabled(bool value) override { enabled = value; }
  // AutoCutComponent
  devices::ComponentFeedback getRoleFeedback() const override { return {}; }
  // AutoCutRole
  std::optional<std::int64_t> attachedDeviceId() const override { return deviceId; }
  std::string describe() const override { return name; }
};

class FakeStageRole final : public FakeRole<StageAutoCutRole> {
 public:
  using FakeRole::FakeRole;
  // The word override is special only in certain places of a declaration, so it is legal as a
  // field name; in the getter below the first one is the specifier and the second the field.
  std::optional<ProgramTimeOverride> override;
  std::optional<ProgramTimeOverride> programTimeOverride() const override { return override; }
};

class FakeAudienceRole final : public FakeRole<AudienceAutoCutRole> {
 public:
  using FakeRole::FakeRole;
  std::optional<ProgramTimeOverride> override;
  std::optional<ProgramTimeOverride> programTimeOverride() const override { return override; }
};

class FakePresentationRole final : public FakeRole<PresentationAutoCutRole> {
 public:
  using FakeRole::FakeRole;
  std::optional<ProgramTimeOverride> override;
  std::optional<detection::VideoCutState> cutState;
  std::optional<ProgramTimeOverride> programTimeOverride() const override { return override; }
  std::optional<detection::VideoCutState> analyzerCutState() const override { return cutState; }
};

class FakeSpeakerRole final : public FakeRole<SpeakerAutoCutRole> {
 public:
  using FakeRole::FakeRole;
  std::optional<ProgramTimeOverride> override;
  std::optional<ProgramTimeOverride> pipOverride;
  bool pip = false;
  // Independent of pip: a camera can have a pip input while isPIPDefined() still answers false.
  std::optional<std::string> pipInputName;
  std::vector<std::int64_t> stagePresets;
  // Starts true, unlike the plain flags around it, so a camera is ready unless a test says
  // otherwise.
  std::atomic<bool> ready{true};
  std::optional<StageCam> stageCam;
  bool tracking = false;
  bool personDetected = false;
  bool speakerFocus = false;

  std::optional<ProgramTimeOverride> programTimeOverride() const override { return override; }
  std::optional<ProgramTimeOverride> pipProgramTimeOverride() const override { return pipOverride; }
  std::optional<std::string> pipInput() const override { return pipInputName; }
  bool isPIPDefined() const override { return pip; }
  std::vector<std::int64_t> stagePresetIds() const override { return stagePresets; }
  bool isReadyForAutoCutSpeakerShot() const override { return ready; }
  std::optional<StageCam> getStageCamState() const override { return stageCam; }
  bool isTracking() const override { return tracking; }
  bool isPersonDetected() const override { return personDetected; }
  bool isSpeakerFocus() const override { return speakerFocus; }
};

class FakeAudioRole final : public FakeRole<AudioAutoCutRole> {
 public:
  using FakeRole::FakeRole;
  std::vector<std::int64_t> presets;
  std::vector<std::int64_t> staticDevices;
  // Returned as it stands: disabled cameras are not filtered out, and the shared pointers keep the
  // cameras alive as long as this role lists them.
  std::vector<std::shared_ptr<SpeakerAutoCutRole>> cameras;
  bool dominant = false;
  bool overridden = false;
  bool audience = false;
  std::optional<std::string> label;

  std::vector<std::int64_t> speakerPresets() const override { return presets; }
  std::vector<std::int64_t> staticSpeakerDeviceIds() const override { return staticDevices; }
  std::vector<std::shared_ptr<SpeakerAutoCutRole>> getAvailableSpeakerDevices() const override { return cameras; }
  bool isDominantSpeaker() const override { return dominant; }
  bool isOverriddenAsDominantSpeaker() const override { return overridden; }
  bool isDetectingAudienceSound() const override { return audience; }
  std::optional<std::string> analyzerLabel() const override { return label; }
};

// Answers the preset ids that the test marked available.
class FakePresetFilter final : public PresetAvailabilityFilter {
 public:
  // Empty at first, so no preset is available until a test adds one.
  std::vector<std::int64_t> available;
  // Keeps the order and the repeats of the request: with 2 and 5 available, the ids 5, 3, 5 give
  // 5, 5.
  std::vector<std::int64_t> filterAvailablePresets(const std::vector<std::int64_t>& ids) override {
    std::vector<std::int64_t> kept;
    for (auto id : ids) {
      if (std::find(available.begin(), available.end(), id) != available.end()) kept.push_back(id);
    }
    return kept;
  }
};

}  // namespace tavo::autocut::testing
