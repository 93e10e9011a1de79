#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ptz/visca/telycam/telycam_values.h"
#include "ptz/visca/vendor_visca_ptz_state.h"

namespace tavo::ptz::visca::telycam {

// A Telycam camera over VISCA. The model is configured, not recognised; the ROM version of the
// identification picks the generation of speed tables (0x0700 and later: the updated ones).
class TelycamViscaPTZState final : public ModelViscaPTZState {
 public:
  static constexpr int kTelycamVendorId = 3;
  static constexpr int kUpdatedRom = 0x0700;

  TelycamViscaPTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer, TelycamModel model);

  // "Telycam", then " Explore XE V712" (model, ROM in hex) once identified.
  std::optional<std::string> getModelName() const override;
  void apply(const StateUpdate& update, std::int64_t receivedNanos) override;
  std::shared_ptr<const CalibrationValues> getModelValues() const override;

  TelycamModel getModel() const { return model_; }
  std::optional<TelycamWhiteBalanceMode> getWhiteBalanceMode() const { return whiteBalance_.get(); }

 protected:
  void onViscaInfoChanged() override;

 private:
  std::shared_ptr<const CalibrationValues> valuesFor(bool updated) const;

  const TelycamModel model_;
  mutable std::mutex mutex_;
  std::shared_ptr<const CalibrationValues> values_;
  WhiteBalanceSlot<TelycamWhiteBalanceMode> whiteBalance_{telycamWhiteBalanceModeFromValue};
};

}  // namespace tavo::ptz::visca::telycam
