#pragma once

#include <optional>
#include <string_view>

namespace tavo::ptz::panasonic {

// The Panasonic camera models the system knows, in this order. A camera reports its model as the constant's
// name with "-" for "_" ("AW-UE150"); DEFAULT stands for every other camera and for any camera until its
// model has been read.
enum class PanasonicPTZModel {
  DEFAULT,
  AW_HE70,
  AW_HE40,
  AW_HN40,
  AW_HE65,
  AW_HE48,
  AW_HE58,
  AW_HE35,
  AW_HE38,
  AW_HN38,
  AW_HN65,
  AW_HN70,
  AW_HE75,
  AW_HE42,
  AW_HE68,
  AW_HE50,
  AW_HE60,
  AW_HE120,
  AW_HE130,
  AW_UE100,
  AW_UR100,
  AW_UE80,
  AW_UE50,
  AW_UE40,
  AW_UE30,
  AW_UE70,
  AW_UN70,
  AW_UE65,
  AW_UE63,
  AW_UE160,
  AW_UE150,
  AW_UE155,
  AW_UN145,
  AW_HE145,
  AW_HR140,
  AK_UB300,
};

inline constexpr int kPanasonicPTZModelCount = 36;

// The model whose measurements and command support `model` shares (itself for most).
PanasonicPTZModel getReferenceModel(PanasonicPTZModel model);

// "AW_UE150".
std::string_view nameOf(PanasonicPTZModel model);
// The model whose name is exactly `name`; none for any other text.
std::optional<PanasonicPTZModel> modelNamed(std::string_view name);

}  // namespace tavo::ptz::panasonic
