#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ptz/visca/vendor_visca_ptz_state.h"
#include "ptz/visca/zcam/zcam_values.h"

namespace tavo::ptz::visca::zcam {

// A Z CAM over VISCA: the P2-R1 tables whatever the camera; the identification only names the model.
class ZCamViscaPTZState final : public ModelViscaPTZState {
 public:
  static constexpr int kZCamVendorId = 0x0809;
  static constexpr int kP2R1ModelId = 0xF57A;

  using ModelViscaPTZState::ModelViscaPTZState;

  // "Z CAM", then " P2-R1" or " Model <id>" once identified.
  std::optional<std::string> getModelName() const override;
  void apply(const StateUpdate& update, std::int64_t receivedNanos) override;
  std::shared_ptr<const CalibrationValues> getModelValues() const override { return values_; }

  std::optional<ZCamWhiteBalanceMode> getWhiteBalanceMode() const { return whiteBalance_.get(); }

 protected:
  void onViscaInfoChanged() override;

 private:
  const std::shared_ptr<const P2R1Values> values_ = std::make_shared<const P2R1Values>();
  WhiteBalanceSlot<ZCamWhiteBalanceMode> whiteBalance_{zCamWhiteBalanceModeFromValue};
};

}  // namespace tavo::ptz::visca::zcam
