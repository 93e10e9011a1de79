#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "ptz/visca/marshall/marshall_values.h"
#include "ptz/visca/vendor_visca_ptz_state.h"

namespace tavo::ptz::visca::marshall {

// A Marshall camera over VISCA: the model (and with it the tables) comes from the identification reply; an
// unknown or not yet identified camera uses the CV630's.
class MarshallViscaPTZState final : public ModelViscaPTZState {
 public:
  using ModelViscaPTZState::ModelViscaPTZState;

  // The model's display name.
  std::optional<std::string> getModelName() const override { return infoOf(getModel()).displayName; }
  void apply(const StateUpdate& update, std::int64_t receivedNanos) override;
  std::shared_ptr<const CalibrationValues> getModelValues() const override { return infoOf(getModel()).values; }

  MarshallModel getModel() const { return model_.load(); }
  std::optional<MarshallWhiteBalanceMode> getWhiteBalanceMode() const { return whiteBalance_.get(); }

 protected:
  void onViscaInfoChanged() override;

 private:
  std::atomic<MarshallModel> model_{MarshallModel::DEFAULT};
  WhiteBalanceSlot<MarshallWhiteBalanceMode> whiteBalance_{marshallWhiteBalanceModeFromValue};
};

}  // namespace tavo::ptz::visca::marshall
