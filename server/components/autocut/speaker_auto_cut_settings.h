/*
 * Holds one speaker camera's auto-cut settings as a value that is replaced rather than edited, and
 * tells the records layer how to read and write it. The four-argument constructor is where missing
 * and denormal input is settled, and withoutPreset goes back through it, so a changed copy obeys
 * the same rules. The shape near the end ties each JSON name to its getter, and the alias wraps
 * the class as the device record for the speaker kind.
 */
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/autocut/simple_auto_cut_settings.h"

namespace tavo::components {

// A speaker camera's settings: its picture-in-picture input, the presets that make it a stage camera and the
// on-air times of its two shots, each override kept normalised. Immutable.
class SpeakerAutoCutComponentSettings {
 public:
  SpeakerAutoCutComponentSettings() = default;
  // A missing preset list becomes an empty one, so the two can't be told apart afterwards. A
  // missing pipInput stays missing.
  SpeakerAutoCutComponentSettings(std::optional<std::string> pipInput,
                                  std::optional<std::vector<std::int64_t>> stagePresetIds,
                                  std::optional<autocut::ProgramTimeOverride> programTimeOverride,
                                  std::optional<autocut::ProgramTimeOverride> pipProgramTimeOverride)
      : pipInput_(std::move(pipInput)),
        stagePresetIds_(stagePresetIds.value_or(std::vector<std::int64_t>{})),
        programTimeOverride_(autocut::ProgramTimeOverride::normalizedOrNull(programTimeOverride)),
        pipProgramTimeOverride_(autocut::ProgramTimeOverride::normalizedOrNull(pipProgramTimeOverride)) {}

  const std::optional<std::string>& pipInput() const { return pipInput_; }
  const std::vector<std::int64_t>& stagePresetIds() const { return stagePresetIds_; }
  const std::optional<autocut::ProgramTimeOverride>& programTimeOverride() const { return programTimeOverride_; }
  const std::optional<autocut::ProgramTimeOverride>& pipProgramTimeOverride() const { return pipProgramTimeOverride_; }

  // Drops each occurrence of the id: [3, 5, 3] without 3 gives [5]. An id that isn't listed gives
  // an equal copy.
  SpeakerAutoCutComponentSettings withoutPreset(std::int64_t presetId) const {
    std::vector<std::int64_t> kept;
    for (auto id : stagePresetIds_) {
      if (id != presetId) kept.push_back(id);
    }
    return {pipInput_, std::move(kept), programTimeOverride_, pipProgramTimeOverride_};
  }
  bool operator==(const SpeakerAutoCutComponentSettings&) const = default;

  // Older documents name one stage preset as "stagePresetId" (-1 for none); "stagePresetIds" wins when both are
  // there. Returns the document in the list form.
  static nlohmann::ordered_json withPresetList(nlohmann::ordered_json json) {
    if (!json.is_object() || !json.contains("stagePresetId")) return json;
    // Has to be a copy, because the erase on the next line destroys the element it was read from.
    auto single = json["stagePresetId"];
    json.erase("stagePresetId");
    // Checked before the old value's type, so a malformed stagePresetId does no harm beside a real
    // list. A null list counts as absent and may be overwritten.
    if (json.contains("stagePresetIds") && !json["stagePresetIds"].is_null()) return json;
    // With 7 the document gains "stagePresetIds": [7]. With -1 or null the old key just goes. A
    // fraction such as 7.0 isn't an integer to the JSON library and is refused below.
    if (single.is_number_integer() && single.get<std::int64_t>() != -1) {
      json["stagePresetIds"] = nlohmann::ordered_json::array({single});
    } else if (!single.is_null() && !single.is_number_integer()) {
      throw std::invalid_argument("SpeakerAutoCutComponentSettings: stagePresetId is not an integer");
    }
    return json;
  }

 private:
  // This initial value serves the default constructor only. The other constructor overwrites it,
  // so a record built with nullopt differs from a default one.
  std::optional<std::string> pipInput_ = std::string();
  std::vector<std::int64_t> stagePresetIds_;
  std::optional<autocut::ProgramTimeOverride> programTimeOverride_;
  std::optional<autocut::ProgramTimeOverride> pipProgramTimeOverride_;
};

}  // namespace tavo::components

template <>
struct tavo::records::RecordShape<tavo::components::SpeakerAutoCutComponentSettings> {
  using T = tavo::components::SpeakerAutoCutComponentSettings;
  static constexpr std::string_view kName = "SpeakerAutoCutComponentSettings";
  // The name "stagePresetIds" must match the key that withPresetList writes, or converted
  // documents would lose their preset.
  static constexpr auto fields() {
    return std::make_tuple(component("pipInput", &T::pipInput), component("stagePresetIds", &T::stagePresetIds),
                           component("programTimeOverride", &T::programTimeOverride),
                           component("pipProgramTimeOverride", &T::pipProgramTimeOverride));
  }
};

namespace tavo::components {

using SpeakerAutoCutComponentSettingsRecord =
    devices::ShapedSettings<SpeakerAutoCutComponentSettings, devices::ComponentId::AUTO_CUT_SPEAKER>;

}  // namespace tavo::components

// Compiled once, in speaker_auto_cut_component.cpp: the record's JSON, text and hash code are not small.
extern template class tavo::devices::ShapedSettings<tavo::components::SpeakerAutoCutComponentSettings,
                                                    tavo::devices::ComponentId::AUTO_CUT_SPEAKER>;
