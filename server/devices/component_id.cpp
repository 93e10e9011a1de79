#include "devices/component_id.h"

#include <stdexcept>
#include <string>

namespace tavo::devices {
namespace {

struct KindInfo {
  ComponentId id;
  std::string_view name;
  BaseKind base;
  std::string_view className;
  std::string_view settingsName;
  std::string_view key;
};

using enum ComponentId;
constexpr std::array<KindInfo, kComponentIdCount> kKinds{{
    {INPUT_AUDIO, "INPUT_AUDIO", BaseKind::INPUT, "AudioInputComponent", "AudioInputComponentSettings", "audioInput"},
    {INPUT_DECKLINK, "INPUT_DECKLINK", BaseKind::INPUT, "DeckLinkInputComponent", "DeckLinkInputComponentSettings",
     "deckLinkInput"},
    {INPUT_DUMMY, "INPUT_DUMMY", BaseKind::INPUT, "DummyInputComponent", "DummyInputComponentSettings", "dummyInput"},
    {INPUT_MJPEG, "INPUT_MJPEG", BaseKind::INPUT, "MJPEGInputComponent", "MJPEGInputComponentSettings", "mjpegInput"},
    {INPUT_NDI, "INPUT_NDI", BaseKind::INPUT, "NDIInputComponent", "NDIInputComponentSettings", "ndiInput"},
    {INPUT_WEBCAM, "INPUT_WEBCAM", BaseKind::INPUT, "WebcamInputComponent", "WebcamInputComponentSettings",
     "webcamInput"},
    {AUDIO_ANALYZER, "AUDIO_ANALYZER", BaseKind::AUDIO_ANALYZER, "AudioAnalyzerComponent", "AudioAnalyzerSettings",
     "audioAnalyzer"},
    {PERSON_TRACKER, "PERSON_TRACKER", BaseKind::TRACKER, "PersonTrackerComponent", "PersonTrackerComponentSettings",
     "personTracker"},
    {HORSE_TRACKER, "HORSE_TRACKER", BaseKind::TRACKER, "HorseTrackerComponent", "HorseTrackerComponentSettings",
     "horseTracker"},
    {PRESENTATION_ANALYZER, "PRESENTATION_ANALYZER", BaseKind::PRESENTATION_ANALYZER, "PresentationAnalyzerComponent",
     "PresentationAnalyzerSettings", "presentationAnalyzer"},
    {DIRECTOR_AUTO_MOVE, "DIRECTOR_AUTO_MOVE", BaseKind::DIRECTOR, "AutoMoveDirectorComponent",
     "AutoMoveDirectorComponentSettings", "autoMoveDirector"},
    {DIRECTOR_HEAD_TRACKING, "DIRECTOR_HEAD_TRACKING", BaseKind::DIRECTOR, "HeadTrackingDirectorComponent",
     "HeadTrackingDirectorComponentSettings", "headTrackingDirector"},
    {DIRECTOR_HORSE_TRACKING, "DIRECTOR_HORSE_TRACKING", BaseKind::DIRECTOR, "HorseTrackingDirectorComponent",
     "HorseTrackingDirectorComponentSettings", "horseTrackingDirector"},
    {DIRECTOR_LECTURE, "DIRECTOR_LECTURE", BaseKind::DIRECTOR, "LectureDirectorComponent",
     "LectureDirectorComponentSettings", "lectureDirector"},
    {DIRECTOR_CAM_SYNC, "DIRECTOR_CAM_SYNC", BaseKind::DIRECTOR, "CamSyncDirectorComponent",
     "CamSyncDirectorComponentSettings", "camSyncDirector"},
    {CONTROLLER_SIMULATED_CROP, "CONTROLLER_SIMULATED_CROP", BaseKind::CONTROLLER, "SimulatedCropControllerComponent",
     "SimulatedCropControllerSettings", "simulatedCropController"},
    {CONTROLLER_PANASONIC, "CONTROLLER_PANASONIC", BaseKind::CONTROLLER, "PanasonicControllerComponent",
     "PanasonicControllerSettings", "panasonicController"},
    {CONTROLLER_CANON, "CONTROLLER_CANON", BaseKind::CONTROLLER, "CanonControllerComponent", "CanonControllerSettings",
     "canonController"},
    {CONTROLLER_BIRD_DOG, "CONTROLLER_BIRD_DOG", BaseKind::CONTROLLER, "BirdDogControllerComponent",
     "BirdDogControllerSettings", "birdDogController"},
    {CONTROLLER_SONY_CGI, "CONTROLLER_SONY_CGI", BaseKind::CONTROLLER, "SonyCGIControllerComponent",
     "SonyCGIControllerSettings", "sonyCGIController"},
    {CONTROLLER_SONY_VISCA, "CONTROLLER_SONY_VISCA", BaseKind::CONTROLLER, "SonyViscaControllerComponent",
     "SonyViscaControllerSettings", "sonyViscaController"},
    {CONTROLLER_MARSHALL_VISCA, "CONTROLLER_MARSHALL_VISCA", BaseKind::CONTROLLER, "MarshallViscaControllerComponent",
     "MarshallViscaControllerSettings", "marshallViscaController"},
    {CONTROLLER_TELYCAM_VISCA, "CONTROLLER_TELYCAM_VISCA", BaseKind::CONTROLLER, "TelycamViscaControllerComponent",
     "TelycamViscaControllerSettings", "telycamViscaController"},
    {CONTROLLER_Z_CAM_VISCA, "CONTROLLER_Z_CAM_VISCA", BaseKind::CONTROLLER, "ZCamViscaControllerComponent",
     "ZCamViscaControllerSettings", "zCamViscaController"},
    {CONTROLLER_OBSBOT_VISCA, "CONTROLLER_OBSBOT_VISCA", BaseKind::CONTROLLER, "ObsbotViscaControllerComponent",
     "ObsbotViscaControllerSettings", "obsbotViscaController"},
    {CONTROLLER_UNREAL_ENGINE, "CONTROLLER_UNREAL_ENGINE", BaseKind::CONTROLLER, "UnrealEngineControllerComponent",
     "UnrealEngineControllerSettings", "unrealEngineController"},
    {RECORDER, "RECORDER", BaseKind::RECORDER, "RecorderComponent", "RecorderComponentSettings", "recorder"},
    {AUTO_CUT_AUDIENCE, "AUTO_CUT_AUDIENCE", BaseKind::AUTO_CUT, "AudienceAutoCutComponent",
     "AudienceAutoCutComponentSettings", "audienceAutoCut"},
    {AUTO_CUT_AUDIO, "AUTO_CUT_AUDIO", BaseKind::AUTO_CUT, "AudioAutoCutComponent", "AudioAutoCutComponentSettings",
     "audioAutoCut"},
    {AUTO_CUT_PRESENTATION, "AUTO_CUT_PRESENTATION", BaseKind::AUTO_CUT, "PresentationAutoCutComponent",
     "PresentationAutoCutComponentSettings", "presentationAutoCut"},
    {AUTO_CUT_SPEAKER, "AUTO_CUT_SPEAKER", BaseKind::AUTO_CUT, "SpeakerAutoCutComponent",
     "SpeakerAutoCutComponentSettings", "speakerAutoCut"},
    {AUTO_CUT_STAGE, "AUTO_CUT_STAGE", BaseKind::AUTO_CUT, "StageAutoCutComponent", "StageAutoCutComponentSettings",
     "stageAutoCut"},
    {FRAMER_VMIX, "FRAMER_VMIX", BaseKind::VMIX_FRAMER, "VMixFramerComponent", "VMixFramerComponentSettings",
     "vMixFramer"},
    {POSITIONAL_TRIGGER, "POSITIONAL_TRIGGER", BaseKind::POSITIONAL_TRIGGER, "PositionalTriggerComponent",
     "PositionalTriggerComponentSettings", "positionalTrigger"},
}};

constexpr bool tableFollowsOrdinals() {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (static_cast<std::size_t>(kKinds[i].id) != i) return false;
  }
  return true;
}
static_assert(tableFollowsOrdinals(), "kind table rows must follow the enumeration");

constexpr std::array<std::string_view, kBaseKindCount> kBaseKindNames{
    "InputComponent",      "AudioAnalyzerComponent",    "TrackerComponent",  "PresentationAnalyzerComponent",
    "DirectorComponent",   "ControllerComponent",       "RecorderComponent", "AutoCutComponent",
    "VMixFramerComponent", "PositionalTriggerComponent"};

const KindInfo& info(ComponentId id) {
  auto index = static_cast<std::size_t>(id);
  if (index >= kKinds.size()) throw std::invalid_argument("Unknown component kind " + std::to_string(index));
  return kKinds[index];
}

template <typename Json>
void writeId(Json& json, ComponentId id) {
  json = std::string(componentIdName(id));
}

template <typename Json>
void readId(const Json& json, ComponentId& id) {
  if (!json.is_string()) throw std::invalid_argument("A component kind must be a text");
  id = parseComponentId(json.template get_ref<const std::string&>());
}

}  // namespace

const std::array<ComponentId, kComponentIdCount>& allComponentIds() {
  static const std::array<ComponentId, kComponentIdCount> ids = [] {
    std::array<ComponentId, kComponentIdCount> all{};
    for (std::size_t i = 0; i < kKinds.size(); ++i) all[i] = kKinds[i].id;
    return all;
  }();
  return ids;
}

BaseKind getBaseClass(ComponentId id) {
  return info(id).base;
}
std::string_view componentIdName(ComponentId id) {
  return info(id).name;
}
std::string_view componentClassName(ComponentId id) {
  return info(id).className;
}
std::string_view settingsRecordName(ComponentId id) {
  return info(id).settingsName;
}
std::string_view settingsKey(ComponentId id) {
  return info(id).key;
}

std::string_view baseKindName(BaseKind kind) {
  auto index = static_cast<std::size_t>(kind);
  if (index >= kBaseKindNames.size()) throw std::invalid_argument("Unknown base kind " + std::to_string(index));
  return kBaseKindNames[index];
}

ComponentId parseComponentId(std::string_view name) {
  for (const auto& kind : kKinds) {
    if (kind.name == name) return kind.id;
  }
  throw std::invalid_argument("No component kind named " + std::string(name));
}

void to_json(nlohmann::json& json, ComponentId id) {
  writeId(json, id);
}
void from_json(const nlohmann::json& json, ComponentId& id) {
  readId(json, id);
}
void to_json(nlohmann::ordered_json& json, ComponentId id) {
  writeId(json, id);
}
void from_json(const nlohmann::ordered_json& json, ComponentId& id) {
  readId(json, id);
}

}  // namespace tavo::devices
