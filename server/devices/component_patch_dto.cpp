#include "devices/component_patch_dto.h"

#include <initializer_list>
#include <stdexcept>

namespace tavo::devices {
namespace {

using enum ComponentId;

constexpr std::array<ComponentId, ComponentPatchDto::kSize> kKeyOrder{
    INPUT_AUDIO,
    INPUT_DECKLINK,
    INPUT_DUMMY,
    INPUT_MJPEG,
    INPUT_NDI,
    INPUT_WEBCAM,
    PERSON_TRACKER,
    HORSE_TRACKER,
    PRESENTATION_ANALYZER,
    AUDIO_ANALYZER,
    DIRECTOR_AUTO_MOVE,
    DIRECTOR_HEAD_TRACKING,
    DIRECTOR_LECTURE,
    DIRECTOR_CAM_SYNC,
    DIRECTOR_HORSE_TRACKING,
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

// Position of each kind (by ordinal) in the key order.
constexpr std::array<std::size_t, ComponentPatchDto::kSize> kPositionOfKind = [] {
  std::array<std::size_t, ComponentPatchDto::kSize> positions{};
  for (std::size_t i = 0; i < kKeyOrder.size(); ++i) positions[static_cast<std::size_t>(kKeyOrder[i])] = i;
  return positions;
}();

std::size_t positionOf(ComponentId kind) {
  auto ordinal = static_cast<std::size_t>(kind);
  if (ordinal >= kPositionOfKind.size()) throw std::invalid_argument("Unknown component kind");
  return kPositionOfKind[ordinal];
}

bool atMostOne(const ComponentPatchDto& document, std::initializer_list<ComponentId> kinds) {
  bool seen = false;
  for (auto kind : kinds) {
    if (!document.get(kind)) continue;
    if (seen) return false;
    seen = true;
  }
  return true;
}

}  // namespace

const std::array<ComponentId, ComponentPatchDto::kSize>& ComponentPatchDto::keyOrder() {
  return kKeyOrder;
}

const SettingsPtr& ComponentPatchDto::get(ComponentId kind) const {
  return components_[positionOf(kind)];
}

ComponentPatchDto ComponentPatchDto::with(ComponentId kind, SettingsPtr settings) const {
  auto components = components_;
  components[positionOf(kind)] = std::move(settings);
  return ComponentPatchDto(std::move(components));
}

bool ComponentPatchDto::checkValid() const {
  return atMostOne(*this, {INPUT_AUDIO, INPUT_DECKLINK, INPUT_DUMMY, INPUT_MJPEG, INPUT_NDI, INPUT_WEBCAM}) &&
         atMostOne(*this,
                   {CONTROLLER_SIMULATED_CROP, CONTROLLER_PANASONIC, CONTROLLER_CANON, CONTROLLER_BIRD_DOG,
                    CONTROLLER_SONY_CGI, CONTROLLER_SONY_VISCA, CONTROLLER_MARSHALL_VISCA, CONTROLLER_TELYCAM_VISCA,
                    CONTROLLER_Z_CAM_VISCA, CONTROLLER_OBSBOT_VISCA, CONTROLLER_UNREAL_ENGINE}) &&
         atMostOne(*this, {DIRECTOR_HEAD_TRACKING, DIRECTOR_AUTO_MOVE, DIRECTOR_LECTURE, DIRECTOR_CAM_SYNC,
                           DIRECTOR_HORSE_TRACKING}) &&
         atMostOne(*this, {HORSE_TRACKER, PERSON_TRACKER, PRESENTATION_ANALYZER}) &&
         atMostOne(*this, {AUTO_CUT_AUDIENCE, AUTO_CUT_AUDIO, AUTO_CUT_PRESENTATION, AUTO_CUT_SPEAKER, AUTO_CUT_STAGE});
}

nlohmann::ordered_json ComponentPatchDto::toJson() const {
  auto json = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < kSize; ++i) {
    const std::string key(settingsKey(kKeyOrder[i]));
    json[key] = components_[i] ? components_[i]->toJson() : nlohmann::ordered_json(nullptr);
  }
  return json;
}

ComponentPatchDto ComponentPatchDto::fromJson(const nlohmann::ordered_json& json,
                                              const ComponentSettingsReader& reader) {
  if (!json.is_object()) throw std::invalid_argument("A component settings document must be a JSON object");
  std::array<SettingsPtr, kSize> components;
  for (std::size_t i = 0; i < kSize; ++i) {
    auto value = json.find(std::string(settingsKey(kKeyOrder[i])));
    if (value == json.end() || value->is_null()) continue;
    components[i] = reader.readSettings(kKeyOrder[i], *value);
  }
  return ComponentPatchDto(std::move(components));
}

std::string ComponentPatchDto::toString() const {
  std::string text = "ComponentPatchDto[";
  for (std::size_t i = 0; i < kSize; ++i) {
    if (i > 0) text += ", ";
    text += settingsKey(kKeyOrder[i]);
    text += '=';
    text += components_[i] ? components_[i]->toString() : "null";
  }
  return text + "]";
}

std::int32_t ComponentPatchDto::hashCode() const {
  std::uint32_t hash = 0;
  for (const auto& component : components_) {
    hash = 31 * hash + static_cast<std::uint32_t>(component ? component->hashCode() : 0);
  }
  return static_cast<std::int32_t>(hash);
}

bool operator==(const ComponentPatchDto& a, const ComponentPatchDto& b) {
  for (std::size_t i = 0; i < ComponentPatchDto::kSize; ++i) {
    const auto& left = a.components_[i];
    const auto& right = b.components_[i];
    if (!left || !right) {
      if (left || right) return false;
      continue;
    }
    if (left != right && !left->equals(*right)) return false;
  }
  return true;
}

}  // namespace tavo::devices
