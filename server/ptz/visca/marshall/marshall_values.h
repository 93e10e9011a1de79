/*
 * Declares the calibration tables of two camera models, the row that ties a model to its name,
 * VISCA id and tables, and the conversions from numbers in camera replies to enums. The
 * enumerators' numeric values carry meaning here: a model's number is its row in infoOf(), and a
 * white-balance mode's number is the code on the wire.
 */
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"
#include "ptz/calibration_values.h"

namespace tavo::ptz::visca::marshall {

// Two-point tables over raw units and 18 measured speed steps per axis.
class MarshallCV605Values final : public FovIndependentCalibrationValues {
 public:
  const core::Bijunction& getFovMapping() const override;
  const core::LinearInterpolator& getPanMapping() const override;
  const core::LinearInterpolator& getTiltMapping() const override;
  std::span<const double> getPanSpeeds() const override;
  std::span<const double> getTiltSpeeds() const override;
  bool usesExtendedPanTiltPositions() const override { return false; }
};

class MarshallCV630Values final : public FovIndependentCalibrationValues {
 public:
  const core::Bijunction& getFovMapping() const override;
  const core::LinearInterpolator& getPanMapping() const override;
  const core::LinearInterpolator& getTiltMapping() const override;
  std::span<const double> getPanSpeeds() const override;
  std::span<const double> getTiltSpeeds() const override;
  bool usesExtendedPanTiltPositions() const override { return false; }
};

// DEFAULT stands for a camera that is unidentified or has an id outside the table.
enum class MarshallModel { CV_630, CV_605, DEFAULT };

struct MarshallModelInfo {
  MarshallModel model;
  std::string displayName;
  int viscaModelId;  // -1: none
  // Shared and const: the CV_630 and DEFAULT rows point to the same object.
  std::shared_ptr<const CalibrationValues> values;
};

const MarshallModelInfo& infoOf(MarshallModel model);
// The first model with this VISCA id, DEFAULT for any other.
MarshallModel marshallModelFromViscaId(int modelId);
// The enumerator's name, such as "CV_605", whereas displayName is "CV605".
std::string toString(MarshallModel model);

// The white-balance modes in VISCA order: a reply's value is the position.
enum class MarshallWhiteBalanceMode {
  // Numbered implicitly from 0 to 12, so inserting or moving a mode changes the meaning of the
  // codes after it.
  AUTO,
  INDOOR,
  OUTDOOR,
  ONE_PUSH_WB,
  ATW,
  MANUAL,
  SODIUM_LAMP,
  K3000,
  K4300,
  K5000,
  K6500,
  K8000,
  WIDE_AUTO
};
// Empty for a code outside 0 to 12.
std::optional<MarshallWhiteBalanceMode> marshallWhiteBalanceModeFromValue(int value);

}  // namespace tavo::ptz::visca::marshall

namespace tavo::core {

template <>
struct EnumNames<ptz::visca::marshall::MarshallModel> {
  static constexpr std::string_view kTypeName = "MarshallModel";
  // An enumerator left out of this list is printed as "?" by toString().
  static constexpr std::array kValues{
      std::pair{ptz::visca::marshall::MarshallModel::CV_630, std::string_view("CV_630")},
      std::pair{ptz::visca::marshall::MarshallModel::CV_605, std::string_view("CV_605")},
      std::pair{ptz::visca::marshall::MarshallModel::DEFAULT, std::string_view("DEFAULT")}};
};

}  // namespace tavo::core
