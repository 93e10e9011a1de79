#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "devices/component_settings.h"

namespace tavo::devices {

// The whole component configuration of a device: for every kind its settings record or nothing. It is the
// device row's stored JSON, the `components` of the device's REST form and the `patch` of a device update; the
// registry compares it before and after a change to decide whether to save. Immutable.
class ComponentPatchDto {
 public:
  static constexpr std::size_t kSize = kComponentIdCount;

  // Every component empty.
  ComponentPatchDto() = default;
  // Components in document key order (keyOrder()); any may be empty.
  explicit ComponentPatchDto(std::array<SettingsPtr, kSize> components) : components_(std::move(components)) {}

  // The kinds in the order of the document's keys, which is not the kinds' ordinal order.
  static const std::array<ComponentId, kSize>& keyOrder();

  const SettingsPtr& get(ComponentId kind) const;
  // A copy with the kind's component replaced.
  ComponentPatchDto with(ComponentId kind, SettingsPtr settings) const;

  const SettingsPtr& audioInput() const { return get(ComponentId::INPUT_AUDIO); }
  const SettingsPtr& deckLinkInput() const { return get(ComponentId::INPUT_DECKLINK); }
  const SettingsPtr& dummyInput() const { return get(ComponentId::INPUT_DUMMY); }
  const SettingsPtr& mjpegInput() const { return get(ComponentId::INPUT_MJPEG); }
  const SettingsPtr& ndiInput() const { return get(ComponentId::INPUT_NDI); }
  const SettingsPtr& webcamInput() const { return get(ComponentId::INPUT_WEBCAM); }
  const SettingsPtr& personTracker() const { return get(ComponentId::PERSON_TRACKER); }
  const SettingsPtr& horseTracker() const { return get(ComponentId::HORSE_TRACKER); }
  const SettingsPtr& presentationAnalyzer() const { return get(ComponentId::PRESENTATION_ANALYZER); }
  const SettingsPtr& audioAnalyzer() const { return get(ComponentId::AUDIO_ANALYZER); }
  const SettingsPtr& autoMoveDirector() const { return get(ComponentId::DIRECTOR_AUTO_MOVE); }
  const SettingsPtr& headTrackingDirector() const { return get(ComponentId::DIRECTOR_HEAD_TRACKING); }
  const SettingsPtr& lectureDirector() const { return get(ComponentId::DIRECTOR_LECTURE); }
  const SettingsPtr& camSyncDirector() const { return get(ComponentId::DIRECTOR_CAM_SYNC); }
  const SettingsPtr& horseTrackingDirector() const { return get(ComponentId::DIRECTOR_HORSE_TRACKING); }
  const SettingsPtr& simulatedCropController() const { return get(ComponentId::CONTROLLER_SIMULATED_CROP); }
  const SettingsPtr& panasonicController() const { return get(ComponentId::CONTROLLER_PANASONIC); }
  const SettingsPtr& canonController() const { return get(ComponentId::CONTROLLER_CANON); }
  const SettingsPtr& birdDogController() const { return get(ComponentId::CONTROLLER_BIRD_DOG); }
  const SettingsPtr& sonyCGIController() const { return get(ComponentId::CONTROLLER_SONY_CGI); }
  const SettingsPtr& sonyViscaController() const { return get(ComponentId::CONTROLLER_SONY_VISCA); }
  const SettingsPtr& marshallViscaController() const { return get(ComponentId::CONTROLLER_MARSHALL_VISCA); }
  const SettingsPtr& telycamViscaController() const { return get(ComponentId::CONTROLLER_TELYCAM_VISCA); }
  const SettingsPtr& zCamViscaController() const { return get(ComponentId::CONTROLLER_Z_CAM_VISCA); }
  const SettingsPtr& obsbotViscaController() const { return get(ComponentId::CONTROLLER_OBSBOT_VISCA); }
  const SettingsPtr& unrealEngineController() const { return get(ComponentId::CONTROLLER_UNREAL_ENGINE); }
  const SettingsPtr& recorder() const { return get(ComponentId::RECORDER); }
  const SettingsPtr& audienceAutoCut() const { return get(ComponentId::AUTO_CUT_AUDIENCE); }
  const SettingsPtr& audioAutoCut() const { return get(ComponentId::AUTO_CUT_AUDIO); }
  const SettingsPtr& presentationAutoCut() const { return get(ComponentId::AUTO_CUT_PRESENTATION); }
  const SettingsPtr& speakerAutoCut() const { return get(ComponentId::AUTO_CUT_SPEAKER); }
  const SettingsPtr& stageAutoCut() const { return get(ComponentId::AUTO_CUT_STAGE); }
  const SettingsPtr& vMixFramer() const { return get(ComponentId::FRAMER_VMIX); }
  const SettingsPtr& positionalTrigger() const { return get(ComponentId::POSITIONAL_TRIGGER); }

  // At most one present component in each of the groups inputs, controllers, directors, detectors (trackers
  // and the presentation analyser together) and automatic cutting. Devices do not apply it themselves.
  bool checkValid() const;

  // All keys in key order, an empty component as null.
  nlohmann::ordered_json toJson() const;
  // Keys in any order; a missing key or null is empty, an unknown key is ignored. Throws std::invalid_argument
  // (or a JSON error from a record's reader) when the value is not a document.
  static ComponentPatchDto fromJson(const nlohmann::ordered_json& json, const ComponentSettingsReader& reader);

  // "ComponentPatchDto[audioInput=null, ..., positionalTrigger=null]" with the records' own text forms.
  std::string toString() const;
  // 31 * previous + component hash (0 when empty) over the key order, in 32-bit arithmetic.
  std::int32_t hashCode() const;

  // Both empty or both equal by the record's own equality, for every component.
  friend bool operator==(const ComponentPatchDto& a, const ComponentPatchDto& b);

 private:
  std::array<SettingsPtr, kSize> components_;
};

}  // namespace tavo::devices
