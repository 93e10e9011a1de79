#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ptz/calibration_values.h"

namespace tavo::ptz::sony {

// The Sony PTZ models the system knows, over VISCA and over CGI alike, in the order they are matched.
// DEFAULT stands for any other camera and uses the BRC-X400 tables.
enum class SonyModel { BRC_X400, BRC_X401, ILME_FR7, SRG_X400, SRG_X120, SRG_201M2, SRG_HD1M2, DEFAULT };

struct SonyModelInfo {
  SonyModel model;
  const char* constantName;  // "ILME_FR7"
  std::string displayName;   // "ILME-FR7/FR7K"
  std::vector<std::string> aliases;
  std::shared_ptr<const CalibrationValues> values;
  std::int32_t viscaModelId;  // -1 for DEFAULT
  bool supportsHighResZoomSpeed;
};

// All models in their order.
std::span<const SonyModelInfo> sonyModels();
const SonyModelInfo& infoOf(SonyModel model);

// The first model whose display name or an alias equals `name` exactly; DEFAULT when none does.
SonyModel sonyModelFromName(const std::string& name);
// The first model reporting `modelId` in its VISCA identification; DEFAULT when none does.
SonyModel sonyModelFromViscaId(std::int32_t modelId);

std::string toString(SonyModel model);  // the constant's name

}  // namespace tavo::ptz::sony
