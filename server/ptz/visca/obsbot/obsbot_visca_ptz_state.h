#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "ptz/visca/obsbot/obsbot_values.h"
#include "ptz/visca/vendor_visca_ptz_state.h"

namespace tavo::ptz::visca::obsbot {

// An OBSBOT Tail 2 over VISCA: the REST speed tables (the HTTP movement path converts through them), which
// follow every zoom reply, and a picture that may be portrait, which narrows the horizontal field of view.
class ObsbotViscaPTZState final : public ModelViscaPTZState {
 public:
  static constexpr double kPortraitAspectRatio = 0.5625;
  static constexpr double kLandscapeAspectRatio = 1.7777777777777777;

  ObsbotViscaPTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer, bool upsideDown, bool portrait);

  void setPortrait(bool portrait) { portrait_.store(portrait); }
  bool isPortrait() const { return portrait_.load(); }

  double getFrameAspectRatio() const override;
  double getHorizontalFOV() const override;
  // "OBSBOT Tail 2", then " Model <id> V<rom in hex>" once identified.
  std::optional<std::string> getModelName() const override;
  // Near the tele end from raw zoom 10900, the wide end below 2101, as the camera reported it.
  bool isCloseToZoomLimit(bool tele) const override;
  void apply(const StateUpdate& update, std::int64_t receivedNanos) override;
  std::shared_ptr<const CalibrationValues> getModelValues() const override { return values_; }
  const ObsbotTail2Values& tail2Values() const { return *values_; }

  std::optional<ObsbotWhiteBalanceMode> getWhiteBalanceMode() const { return whiteBalance_.get(); }

 protected:
  void onViscaInfoChanged() override;

 private:
  const std::shared_ptr<ObsbotTail2ValuesWithRESTSpeeds> values_;
  std::atomic<bool> portrait_;
  WhiteBalanceSlot<ObsbotWhiteBalanceMode> whiteBalance_{obsbotWhiteBalanceModeFromValue};
};

}  // namespace tavo::ptz::visca::obsbot
