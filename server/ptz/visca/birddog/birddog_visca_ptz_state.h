#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ptz/visca/birddog/birddog_values.h"
#include "ptz/visca/vendor_visca_ptz_state.h"

namespace tavo::ptz::visca::birddog {

// A BirdDog camera over VISCA. The model is the user's choice, not recognised; an XL Ultra's speed tables
// follow every zoom reply.
class BirdDogViscaPTZState final : public ModelViscaPTZState {
 public:
  BirdDogViscaPTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer, BirdDogModel model);

  // Installs fresh tables of the model (not announced).
  void setModel(BirdDogModel model);
  BirdDogModel getModel() const { return model_.load(); }

  // "BirdDog X1", then " (<model id>)" once identified.
  std::optional<std::string> getModelName() const override;
  void apply(const StateUpdate& update, std::int64_t receivedNanos) override;
  std::shared_ptr<const CalibrationValues> getModelValues() const override;

  std::optional<BirdDogWhiteBalanceMode> getWhiteBalanceMode() const { return whiteBalance_.get(); }

 protected:
  void onViscaInfoChanged() override {}

 private:
  std::atomic<BirdDogModel> model_;
  mutable std::mutex mutex_;
  std::shared_ptr<CalibrationValues> values_;
  WhiteBalanceSlot<BirdDogWhiteBalanceMode> whiteBalance_{birdDogWhiteBalanceModeFromValue};
};

}  // namespace tavo::ptz::visca::birddog
