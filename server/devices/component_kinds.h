#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "devices/component_id.h"
#include "records/component_settings_patch.h"

namespace tavo::devices {

// Kinds of which a device may hold at most one in a settings document.
enum class ExclusiveGroup { NONE, INPUT, ANALYSIS, DIRECTOR, CONTROLLER, AUTO_CUT };

// Everything fixed about one component kind, written once. The orders below are derived from it.
struct KindFacts {
  ComponentId id;
  std::string_view name;
  BaseKind base;
  std::string_view className;
  std::string_view settingsName;
  std::string_view key;          // its member in a settings document
  std::size_t documentPosition;  // where that member stands in a written document
  std::size_t applyRank;         // when a document's settings for it are applied to a device
  ExclusiveGroup group;
  std::string_view patchType;  // the discriminator of its preset patch; empty: none
};

// A kind's preset patch is named by its type; the discriminator text stays with the patch's shape, which the
// stored presets read by.
template <class Patch>
inline constexpr std::string_view patchOf = records::RecordShape<Patch>::kType;

// Rows in ordinal order.
inline constexpr std::array<KindFacts, kComponentIdCount> kKindFacts{{
    {ComponentId::INPUT_AUDIO, "INPUT_AUDIO", BaseKind::INPUT, "AudioInputComponent", "AudioInputComponentSettings",
     "audioInput", 0, 0, ExclusiveGroup::INPUT, ""},
    {ComponentId::INPUT_DECKLINK, "INPUT_DECKLINK", BaseKind::INPUT, "DeckLinkInputComponent",
     "DeckLinkInputComponentSettings", "deckLinkInput", 1, 1, ExclusiveGroup::INPUT, ""},
    {ComponentId::INPUT_DUMMY, "INPUT_DUMMY", BaseKind::INPUT, "DummyInputComponent", "DummyInputComponentSettings",
     "dummyInput", 2, 2, ExclusiveGroup::INPUT, ""},
    {ComponentId::INPUT_MJPEG, "INPUT_MJPEG", BaseKind::INPUT, "MJPEGInputComponent", "MJPEGInputComponentSettings",
     "mjpegInput", 3, 3, ExclusiveGroup::INPUT, ""},
    {ComponentId::INPUT_NDI, "INPUT_NDI", BaseKind::INPUT, "NDIInputComponent", "NDIInputComponentSettings", "ndiInput",
     4, 4, ExclusiveGroup::INPUT, ""},
    {ComponentId::INPUT_WEBCAM, "INPUT_WEBCAM", BaseKind::INPUT, "WebcamInputComponent", "WebcamInputComponentSettings",
     "webcamInput", 5, 5, ExclusiveGroup::INPUT, ""},
    {ComponentId::AUDIO_ANALYZER, "AUDIO_ANALYZER", BaseKind::AUDIO_ANALYZER, "AudioAnalyzerComponent",
     "AudioAnalyzerSettings", "audioAnalyzer", 9, 9, ExclusiveGroup::NONE, ""},
    {ComponentId::PERSON_TRACKER, "PERSON_TRACKER", BaseKind::TRACKER, "PersonTrackerComponent",
     "PersonTrackerComponentSettings", "personTracker", 6, 6, ExclusiveGroup::ANALYSIS,
     patchOf<records::PersonTrackerComponentSettingsPatch>},
    {ComponentId::HORSE_TRACKER, "HORSE_TRACKER", BaseKind::TRACKER, "HorseTrackerComponent",
     "HorseTrackerComponentSettings", "horseTracker", 7, 7, ExclusiveGroup::ANALYSIS,
     patchOf<records::HorseTrackerComponentSettingsPatch>},
    {ComponentId::PRESENTATION_ANALYZER, "PRESENTATION_ANALYZER", BaseKind::PRESENTATION_ANALYZER,
     "PresentationAnalyzerComponent", "PresentationAnalyzerSettings", "presentationAnalyzer", 8, 8,
     ExclusiveGroup::ANALYSIS, ""},
    {ComponentId::DIRECTOR_AUTO_MOVE, "DIRECTOR_AUTO_MOVE", BaseKind::DIRECTOR, "AutoMoveDirectorComponent",
     "AutoMoveDirectorComponentSettings", "autoMoveDirector", 10, 10, ExclusiveGroup::DIRECTOR,
     patchOf<records::AutoMoveDirectorComponentSettingsPatch>},
    {ComponentId::DIRECTOR_HEAD_TRACKING, "DIRECTOR_HEAD_TRACKING", BaseKind::DIRECTOR, "HeadTrackingDirectorComponent",
     "HeadTrackingDirectorComponentSettings", "headTrackingDirector", 11, 11, ExclusiveGroup::DIRECTOR,
     patchOf<records::HeadTrackingDirectorComponentSettingsPatch>},
    {ComponentId::DIRECTOR_HORSE_TRACKING, "DIRECTOR_HORSE_TRACKING", BaseKind::DIRECTOR,
     "HorseTrackingDirectorComponent", "HorseTrackingDirectorComponentSettings", "horseTrackingDirector", 14, 12,
     ExclusiveGroup::DIRECTOR, patchOf<records::HorseTrackingDirectorComponentSettingsPatch>},
    {ComponentId::DIRECTOR_LECTURE, "DIRECTOR_LECTURE", BaseKind::DIRECTOR, "LectureDirectorComponent",
     "LectureDirectorComponentSettings", "lectureDirector", 12, 13, ExclusiveGroup::DIRECTOR,
     patchOf<records::LectureDirectorComponentSettingsPatch>},
    {ComponentId::DIRECTOR_CAM_SYNC, "DIRECTOR_CAM_SYNC", BaseKind::DIRECTOR, "CamSyncDirectorComponent",
     "CamSyncDirectorComponentSettings", "camSyncDirector", 13, 14, ExclusiveGroup::DIRECTOR, ""},
    {ComponentId::CONTROLLER_SIMULATED_CROP, "CONTROLLER_SIMULATED_CROP", BaseKind::CONTROLLER,
     "SimulatedCropControllerComponent", "SimulatedCropControllerSettings", "simulatedCropController", 15, 15,
     ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::CONTROLLER_PANASONIC, "CONTROLLER_PANASONIC", BaseKind::CONTROLLER, "PanasonicControllerComponent",
     "PanasonicControllerSettings", "panasonicController", 16, 16, ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::CONTROLLER_CANON, "CONTROLLER_CANON", BaseKind::CONTROLLER, "CanonControllerComponent",
     "CanonControllerSettings", "canonController", 17, 17, ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::CONTROLLER_BIRD_DOG, "CONTROLLER_BIRD_DOG", BaseKind::CONTROLLER, "BirdDogControllerComponent",
     "BirdDogControllerSettings", "birdDogController", 18, 18, ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::CONTROLLER_SONY_CGI, "CONTROLLER_SONY_CGI", BaseKind::CONTROLLER, "SonyCGIControllerComponent",
     "SonyCGIControllerSettings", "sonyCGIController", 19, 19, ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::CONTROLLER_SONY_VISCA, "CONTROLLER_SONY_VISCA", BaseKind::CONTROLLER, "SonyViscaControllerComponent",
     "SonyViscaControllerSettings", "sonyViscaController", 20, 20, ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::CONTROLLER_MARSHALL_VISCA, "CONTROLLER_MARSHALL_VISCA", BaseKind::CONTROLLER,
     "MarshallViscaControllerComponent", "MarshallViscaControllerSettings", "marshallViscaController", 21, 21,
     ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::CONTROLLER_TELYCAM_VISCA, "CONTROLLER_TELYCAM_VISCA", BaseKind::CONTROLLER,
     "TelycamViscaControllerComponent", "TelycamViscaControllerSettings", "telycamViscaController", 22, 22,
     ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::CONTROLLER_Z_CAM_VISCA, "CONTROLLER_Z_CAM_VISCA", BaseKind::CONTROLLER,
     "ZCamViscaControllerComponent", "ZCamViscaControllerSettings", "zCamViscaController", 23, 23,
     ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::CONTROLLER_OBSBOT_VISCA, "CONTROLLER_OBSBOT_VISCA", BaseKind::CONTROLLER,
     "ObsbotViscaControllerComponent", "ObsbotViscaControllerSettings", "obsbotViscaController", 24, 24,
     ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::CONTROLLER_UNREAL_ENGINE, "CONTROLLER_UNREAL_ENGINE", BaseKind::CONTROLLER,
     "UnrealEngineControllerComponent", "UnrealEngineControllerSettings", "unrealEngineController", 25, 25,
     ExclusiveGroup::CONTROLLER, ""},
    {ComponentId::RECORDER, "RECORDER", BaseKind::RECORDER, "RecorderComponent", "RecorderComponentSettings",
     "recorder", 26, 26, ExclusiveGroup::NONE, ""},
    {ComponentId::AUTO_CUT_AUDIENCE, "AUTO_CUT_AUDIENCE", BaseKind::AUTO_CUT, "AudienceAutoCutComponent",
     "AudienceAutoCutComponentSettings", "audienceAutoCut", 27, 27, ExclusiveGroup::AUTO_CUT, ""},
    {ComponentId::AUTO_CUT_AUDIO, "AUTO_CUT_AUDIO", BaseKind::AUTO_CUT, "AudioAutoCutComponent",
     "AudioAutoCutComponentSettings", "audioAutoCut", 28, 28, ExclusiveGroup::AUTO_CUT, ""},
    {ComponentId::AUTO_CUT_PRESENTATION, "AUTO_CUT_PRESENTATION", BaseKind::AUTO_CUT, "PresentationAutoCutComponent",
     "PresentationAutoCutComponentSettings", "presentationAutoCut", 29, 29, ExclusiveGroup::AUTO_CUT, ""},
    {ComponentId::AUTO_CUT_SPEAKER, "AUTO_CUT_SPEAKER", BaseKind::AUTO_CUT, "SpeakerAutoCutComponent",
     "SpeakerAutoCutComponentSettings", "speakerAutoCut", 30, 30, ExclusiveGroup::AUTO_CUT, ""},
    {ComponentId::AUTO_CUT_STAGE, "AUTO_CUT_STAGE", BaseKind::AUTO_CUT, "StageAutoCutComponent",
     "StageAutoCutComponentSettings", "stageAutoCut", 31, 31, ExclusiveGroup::AUTO_CUT, ""},
    {ComponentId::FRAMER_VMIX, "FRAMER_VMIX", BaseKind::VMIX_FRAMER, "VMixFramerComponent",
     "VMixFramerComponentSettings", "vMixFramer", 32, 32, ExclusiveGroup::NONE, ""},
    {ComponentId::POSITIONAL_TRIGGER, "POSITIONAL_TRIGGER", BaseKind::POSITIONAL_TRIGGER, "PositionalTriggerComponent",
     "PositionalTriggerComponentSettings", "positionalTrigger", 33, 33, ExclusiveGroup::NONE, ""},
}};

namespace kind_facts_detail {

template <std::size_t KindFacts::*Position>
constexpr std::array<ComponentId, kComponentIdCount> orderBy() {
  std::array<ComponentId, kComponentIdCount> order{};
  for (const auto& facts : kKindFacts) order.at(facts.*Position) = facts.id;
  return order;
}

constexpr bool followsOrdinals() {
  for (std::size_t i = 0; i < kKindFacts.size(); ++i) {
    if (static_cast<std::size_t>(kKindFacts[i].id) != i) return false;
  }
  return true;
}

}  // namespace kind_facts_detail

// The kinds in the order of a written settings document's members.
inline constexpr std::array<ComponentId, kComponentIdCount> kDocumentOrder =
    kind_facts_detail::orderBy<&KindFacts::documentPosition>();
// The kinds in the order a document is applied to a device: inputs first, so that the audio input's
// switcher-input rule runs before the rest.
inline constexpr std::array<ComponentId, kComponentIdCount> kApplyOrder =
    kind_facts_detail::orderBy<&KindFacts::applyRank>();

// Whether `order` names every kind exactly once.
constexpr bool isPermutationOfAllKinds(const std::array<ComponentId, kComponentIdCount>& order) {
  std::array<bool, kComponentIdCount> seen{};
  for (auto kind : order) {
    auto ordinal = static_cast<std::size_t>(kind);
    if (ordinal >= seen.size() || seen[ordinal]) return false;
    seen[ordinal] = true;
  }
  return true;
}

// The number of input kinds, which lead the apply order.
inline constexpr std::size_t kInputKindCount = [] {
  std::size_t count = 0;
  for (const auto& facts : kKindFacts) count += facts.base == BaseKind::INPUT ? 1 : 0;
  return count;
}();

// The kind a preset patch addresses.
constexpr ComponentId patchedKind(std::string_view patchType) {
  for (const auto& facts : kKindFacts) {
    if (!facts.patchType.empty() && facts.patchType == patchType) return facts.id;
  }
  throw std::invalid_argument("no kind takes this patch");
}

namespace kind_facts_detail {

// Whether every patch kind is taken by exactly one component kind.
template <class... Patches>
constexpr bool eachPatchHasOneKind(std::variant<Patches...>*) {
  const auto kindsTaking = [](std::string_view type) {
    std::size_t count = 0;
    for (const auto& facts : kKindFacts) count += facts.patchType == type ? 1 : 0;
    return count;
  };
  std::size_t rowsWithPatch = 0;
  for (const auto& facts : kKindFacts) rowsWithPatch += facts.patchType.empty() ? 0 : 1;
  return ((kindsTaking(patchOf<Patches>) == 1) && ...) && rowsWithPatch == sizeof...(Patches);
}

}  // namespace kind_facts_detail

static_assert(kind_facts_detail::eachPatchHasOneKind(static_cast<records::ComponentSettingsPatch*>(nullptr)),
              "every preset patch must address exactly one kind");
static_assert(kind_facts_detail::followsOrdinals(), "kind table rows must follow the enumeration");
static_assert(isPermutationOfAllKinds(kDocumentOrder), "document positions must name every kind once");
static_assert(isPermutationOfAllKinds(kApplyOrder), "apply ranks must name every kind once");
static_assert(
    [] {
      for (std::size_t i = 0; i < kInputKindCount; ++i) {
        if (kKindFacts[static_cast<std::size_t>(kApplyOrder[i])].base != BaseKind::INPUT) return false;
      }
      return true;
    }(),
    "inputs lead the apply order");

}  // namespace tavo::devices
