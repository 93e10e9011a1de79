#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace tavo::devices {

// The closed list of component kinds, in their ordinal order. JSON and REST paths write a kind by its constant
// name; every other subsystem names a kind through this enumeration.
enum class ComponentId {
  INPUT_AUDIO,
  INPUT_DECKLINK,
  INPUT_DUMMY,
  INPUT_MJPEG,
  INPUT_NDI,
  INPUT_WEBCAM,
  AUDIO_ANALYZER,
  PERSON_TRACKER,
  HORSE_TRACKER,
  PRESENTATION_ANALYZER,
  DIRECTOR_AUTO_MOVE,
  DIRECTOR_HEAD_TRACKING,
  DIRECTOR_HORSE_TRACKING,
  DIRECTOR_LECTURE,
  DIRECTOR_CAM_SYNC,
  CONTROLLER_SIMULATED_CROP,
  CONTROLLER_PANASONIC,
  CONTROLLER_CANON,
  CONTROLLER_BIRD_DOG,
  CONTROLLER_SONY_CGI,
  CONTROLLER_SONY_VISCA,
  CONTROLLER_MARSHALL_VISCA,
  CONTROLLER_TELYCAM_VISCA,
  CONTROLLER_Z_CAM_VISCA,
  CONTROLLER_OBSBOT_VISCA,
  CONTROLLER_UNREAL_ENGINE,
  RECORDER,
  AUTO_CUT_AUDIENCE,
  AUTO_CUT_AUDIO,
  AUTO_CUT_PRESENTATION,
  AUTO_CUT_SPEAKER,
  AUTO_CUT_STAGE,
  FRAMER_VMIX,
  POSITIONAL_TRIGGER,
};

inline constexpr std::size_t kComponentIdCount = 34;

// The slot a component takes on its device: a device holds at most one component per base kind.
enum class BaseKind {
  INPUT,
  AUDIO_ANALYZER,
  TRACKER,
  PRESENTATION_ANALYZER,
  DIRECTOR,
  CONTROLLER,
  RECORDER,
  AUTO_CUT,
  VMIX_FRAMER,
  POSITIONAL_TRIGGER,
};

inline constexpr std::size_t kBaseKindCount = 10;

// Every kind in ordinal order.
const std::array<ComponentId, kComponentIdCount>& allComponentIds();

BaseKind getBaseClass(ComponentId id);
// The constant's name, as JSON writes it ("INPUT_NDI").
std::string_view componentIdName(ComponentId id);
// Exact, case-sensitive lookup by constant name; any other text throws std::invalid_argument.
ComponentId parseComponentId(std::string_view name);
// Simple name of the class that implements the kind ("NDIInputComponent").
std::string_view componentClassName(ComponentId id);
// Simple name of the kind's settings record ("NDIInputComponentSettings").
std::string_view settingsRecordName(ComponentId id);
// Key of the kind in the component settings document ("ndiInput").
std::string_view settingsKey(ComponentId id);
// Simple name of the base kind's type ("InputComponent").
std::string_view baseKindName(BaseKind kind);

void to_json(nlohmann::json& json, ComponentId id);
void from_json(const nlohmann::json& json, ComponentId& id);
void to_json(nlohmann::ordered_json& json, ComponentId id);
void from_json(const nlohmann::ordered_json& json, ComponentId& id);

}  // namespace tavo::devices
