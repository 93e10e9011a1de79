/*
 * Keeps one fixed table of camera models and answers lookups by enum value, reported name or VISCA
 * id. The table is built on first use and lives until the program ends, so the returned span and
 * references stay valid. The name and id searches fall back to DEFAULT instead of failing.
 */
#include "ptz/sony/sony_model.h"

#include <algorithm>
#include <array>

#include "ptz/sony/sony_values.h"

namespace tavo::ptz::sony {

namespace {

// Rows must follow the order of the SonyModel enumerators, because infoOf uses the enum value as
// an index. Seven rows share one BRC-X400 values object; only ILME_FR7 has its own.
const std::array<SonyModelInfo, 8>& table() {
  static const std::array<SonyModelInfo, 8> models = [] {
    auto brc = BRCX400Values::shared();
    return std::array<SonyModelInfo, 8>{
        SonyModelInfo{SonyModel::BRC_X400, "BRC_X400", "BRC-X400", {}, brc, 0x051C, false},
        SonyModelInfo{SonyModel::BRC_X401, "BRC_X401", "BRC-X401", {}, brc, 0x051D, false},
        SonyModelInfo{SonyModel::ILME_FR7,
                      "ILME_FR7",
                      "ILME-FR7/FR7K",
                      {"ILME-FR7", "ILME-FR7K"},
                      std::make_shared<const ILMEFR7Values>(35.0, 128.0),
                      0x051E,
                      true},
        SonyModelInfo{SonyModel::SRG_X400, "SRG_X400", "SRG-X400", {}, brc, 0x0617, false},
        SonyModelInfo{SonyModel::SRG_X120, "SRG_X120", "SRG-X120", {}, brc, 0x0618, false},
        SonyModelInfo{SonyModel::SRG_201M2, "SRG_201M2", "SRG-201M2", {}, brc, 0x061A, false},
        SonyModelInfo{SonyModel::SRG_HD1M2, "SRG_HD1M2", "SRG-HD1M2", {}, brc, 0x061B, false},
        SonyModelInfo{SonyModel::DEFAULT, "DEFAULT", "Unknown model", {}, brc, -1, false},
    };
  }();
  return models;
}

}  // namespace

std::span<const SonyModelInfo> sonyModels() {
  return table();
}

const SonyModelInfo& infoOf(SonyModel model) {
  return table()[static_cast<std::size_t>(model)];
}

SonyModel sonyModelFromName(const std::string& name) {
  for (const auto& info : table()) {
    // Constant names are not matched: "ILME-FR7K" is found through its alias, but "BRC_X400" with
    // an underscore gives DEFAULT.
    if (info.displayName == name || std::find(info.aliases.begin(), info.aliases.end(), name) != info.aliases.end()) {
      return info.model;
    }
  }
  return SonyModel::DEFAULT;
}

SonyModel sonyModelFromViscaId(std::int32_t modelId) {
  // For example, 0x061A gives SRG_201M2, while 0x0619 has no row and gives DEFAULT.
  for (const auto& info : table()) {
    if (info.viscaModelId == modelId) return info.model;
  }
  return SonyModel::DEFAULT;
}

std::string toString(SonyModel model) {
  return infoOf(model).constantName;
}

}  // namespace tavo::ptz::sony
