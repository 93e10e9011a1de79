/*
 * Defines one immutable settings value, an optional programme time override, and gives it to three
 * camera roles as distinct record types. The constructor normalises the override once, and
 * afterwards it can be read through a const accessor but not changed. Shape descriptions name the
 * stored fields, and devices::ShapedSettings combines shape, type and component id into the record
 * the roles use. The shapes have to be specialised before anything instantiates a record.
 */
#pragma once

#include <optional>

#include "autocut/statemachine/decision_records.h"
#include "devices/shaped_settings.h"

// Stands at global scope with a qualified name, ahead of the settings that contain this type: a
// specialisation that appears after the first implicit instantiation is ill-formed.
template <>
struct tavo::records::RecordShape<tavo::autocut::ProgramTimeOverride> {
  using T = tavo::autocut::ProgramTimeOverride;
  static constexpr std::string_view kName = "ProgramTimeOverride";
  static constexpr auto fields() {
    return std::make_tuple(component("minProgramTimeSeconds", &T::minProgramTimeSeconds),
                           component("maxProgramTimeSeconds", &T::maxProgramTimeSeconds));
  }
};

namespace tavo::components {

// The one setting of the audience, stage and presentation roles: how long their shot stays on programme, none
// for automatic cutting's own timing. Every override is kept normalised. Immutable.
class ProgramTimeOverrideSettings {
 public:
  ProgramTimeOverrideSettings() = default;
  // Normalising in the initialiser means no instance holds the raw argument, so equality and the
  // stored form both work on the normalised override.
  explicit ProgramTimeOverrideSettings(std::optional<autocut::ProgramTimeOverride> programTimeOverride)
      : programTimeOverride_(autocut::ProgramTimeOverride::normalizedOrNull(programTimeOverride)) {}

  const std::optional<autocut::ProgramTimeOverride>& programTimeOverride() const { return programTimeOverride_; }
  // Two empty overrides are equal, an empty and a set one are not. The role structs inherit this
  // comparison as their base, so the role type itself takes no part in it.
  bool operator==(const ProgramTimeOverrideSettings&) const = default;

 private:
  std::optional<autocut::ProgramTimeOverride> programTimeOverride_;
};

// One record type per role, each with its own name in stored documents and log lines.
struct AudienceAutoCutComponentSettings : ProgramTimeOverrideSettings {
  using ProgramTimeOverrideSettings::ProgramTimeOverrideSettings;
};
// A struct rather than an alias: an alias would name the same type again, and its RecordShape
// specialisation would be a redefinition.
struct StageAutoCutComponentSettings : ProgramTimeOverrideSettings {
  using ProgramTimeOverrideSettings::ProgramTimeOverrideSettings;
};
struct PresentationAutoCutComponentSettings : ProgramTimeOverrideSettings {
  using ProgramTimeOverrideSettings::ProgramTimeOverrideSettings;
};

}  // namespace tavo::components

// The # operator turns the struct's name into the record name, so renaming a role struct also
// changes that name. Expand it outside any other namespace, since it specialises a template of
// tavo::records.
#define TAVO_PROGRAM_TIME_SETTINGS_SHAPE(Settings)                                       \
  template <>                                                                            \
  struct tavo::records::RecordShape<tavo::components::Settings> {                        \
    using T = tavo::components::Settings;                                                \
    static constexpr std::string_view kName = #Settings;                                 \
    static constexpr auto fields() {                                                     \
      return std::make_tuple(component("programTimeOverride", &T::programTimeOverride)); \
    }                                                                                    \
  };
TAVO_PROGRAM_TIME_SETTINGS_SHAPE(AudienceAutoCutComponentSettings)
TAVO_PROGRAM_TIME_SETTINGS_SHAPE(StageAutoCutComponentSettings)
TAVO_PROGRAM_TIME_SETTINGS_SHAPE(PresentationAutoCutComponentSettings)
#undef TAVO_PROGRAM_TIME_SETTINGS_SHAPE

namespace tavo::components {

using AudienceAutoCutComponentSettingsRecord =
    devices::ShapedSettings<AudienceAutoCutComponentSettings, devices::ComponentId::AUTO_CUT_AUDIENCE>;
using StageAutoCutComponentSettingsRecord =
    devices::ShapedSettings<StageAutoCutComponentSettings, devices::ComponentId::AUTO_CUT_STAGE>;
using PresentationAutoCutComponentSettingsRecord =
    devices::ShapedSettings<PresentationAutoCutComponentSettings, devices::ComponentId::AUTO_CUT_PRESENTATION>;

}  // namespace tavo::components

// Compiled once, in simple_auto_cut_components.cpp: the records' JSON, text and hash code are not small.
extern template class tavo::devices::ShapedSettings<tavo::components::AudienceAutoCutComponentSettings,
                                                    tavo::devices::ComponentId::AUTO_CUT_AUDIENCE>;
// Suppresses implicit instantiation in including files, so a role added here also needs its
// explicit instantiation definition in one source file, or linking fails.
extern template class tavo::devices::ShapedSettings<tavo::components::StageAutoCutComponentSettings,
                                                    tavo::devices::ComponentId::AUTO_CUT_STAGE>;
extern template class tavo::devices::ShapedSettings<tavo::components::PresentationAutoCutComponentSettings,
                                                    tavo::devices::ComponentId::AUTO_CUT_PRESENTATION>;
