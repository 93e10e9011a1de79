/*
 * Maps camera models to the model whose measurements stand in for them, and converts between
 * models and their names. Both name functions read one array indexed by the enum value, so they
 * agree as long as its order follows the enum.
 */
#include "ptz/panasonic/calibration/values/panasonic_ptz_model.h"

#include <array>

namespace tavo::ptz::panasonic {
namespace {

using enum PanasonicPTZModel;

// Position is meaning: a new model needs its name at the index of its enum value. Too many names
// do not compile, but too few leave empty entries at the end.
constexpr std::array<std::string_view, kPanasonicPTZModelCount> kNames = {
    "DEFAULT", "AW_HE70",  "AW_HE40",  "AW_HN40",  "AW_HE65",  "AW_HE48",  "AW_HE58",  "AW_HE35",  "AW_HE38",
    "AW_HN38", "AW_HN65",  "AW_HN70",  "AW_HE75",  "AW_HE42",  "AW_HE68",  "AW_HE50",  "AW_HE60",  "AW_HE120",
    "AW_HE130", "AW_UE100", "AW_UR100", "AW_UE80", "AW_UE50",  "AW_UE40",  "AW_UE30",  "AW_UE70",  "AW_UN70",
    "AW_UE65", "AW_UE63",  "AW_UE160", "AW_UE150", "AW_UE155", "AW_UN145", "AW_HE145", "AW_HR140", "AK_UB300",
};

}  // namespace

// Each group contains its own reference, so applying the function twice changes nothing. Models
// outside the groups, DEFAULT among them, return themselves.
PanasonicPTZModel getReferenceModel(PanasonicPTZModel model) {
  switch (model) {
    case AW_HE70:
    case AW_HE40:
    case AW_HN40:
    case AW_HE65:
    case AW_HE48:
    case AW_HE58:
    case AW_HE35:
    case AW_HE38:
    case AW_HN38:
    case AW_HN65:
    case AW_HN70:
      return AW_HE70;
    case AW_HE75:
    case AW_HE42:
    case AW_HE68:
      return AW_HE75;
    case AW_UE50:
    case AW_UE40:
    case AW_UE30:
      return AW_UE50;
    case AW_UE70:
    case AW_UN70:
    case AW_UE65:
    case AW_UE63:
      return AW_UE70;
    case AW_UE100:
    case AW_UE160:
    case AW_UE150:
    case AW_UE155:
    case AW_UN145:
    case AW_HE145:
      return AW_UE150;
    default:
      return model;
  }
}

std::string_view nameOf(PanasonicPTZModel model) {
  // A negative value would become a huge index here, so the one upper bound below catches it as
  // well.
  auto index = static_cast<std::size_t>(model);
  return index < kNames.size() ? kNames[index] : std::string_view("DEFAULT");
}

std::optional<PanasonicPTZModel> modelNamed(std::string_view name) {
  // A linear search, sensitive to case; the index found is the enum value.
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<PanasonicPTZModel>(i);
  }
  return std::nullopt;
}

}  // namespace tavo::ptz::panasonic
