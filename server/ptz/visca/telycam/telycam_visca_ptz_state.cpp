/*
 * Keeps the calibration tables that turn raw camera values into angles and speeds, and swaps them
 * when the camera identifies itself. The configured model and the reported ROM version together
 * choose the table, which readers fetch through a mutex as a shared pointer. White-balance replies
 * are decoded on the way to the base state.
 */
#include "ptz/visca/telycam/telycam_visca_ptz_state.h"

#include <sstream>

namespace tavo::ptz::visca::telycam {

// The older tables serve until an identification arrives, so getModelValues is never null.
// valuesFor reads model_, which must therefore stay declared before values_.
TelycamViscaPTZState::TelycamViscaPTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer,
                                           TelycamModel model)
    : ModelViscaPTZState(clock, timer), model_(model), values_(valuesFor(false)) {}

std::shared_ptr<const CalibrationValues> TelycamViscaPTZState::valuesFor(bool updated) const {
  if (model_ == TelycamModel::EXPLORE_XE) {
    if (updated) return std::make_shared<const ExploreXEUpdatedValues>();
    return std::make_shared<const ExploreXEValues>();
  }
  if (updated) return std::make_shared<const ExploreSEUpdatedValues>();
  return std::make_shared<const ExploreSEValues>();
}

// The caller's pointer keeps its table alive even if an identification swaps values_ meanwhile.
std::shared_ptr<const CalibrationValues> TelycamViscaPTZState::getModelValues() const {
  std::lock_guard lock(mutex_);
  return values_;
}

std::optional<std::string> TelycamViscaPTZState::getModelName() const {
  auto info = getViscaInfo();
  if (!info) return "Telycam";
  std::ostringstream name;
  name << "Telycam " << (model_ == TelycamModel::EXPLORE_XE ? "Explore XE" : "Explore SE") << " V" << std::hex
       << info->romVersion;
  return name.str();
}

void TelycamViscaPTZState::apply(const StateUpdate& update, std::int64_t receivedNanos) {
  whiteBalance_.apply(update, *this);
  ModelViscaPTZState::apply(update, receivedNanos);
}

void TelycamViscaPTZState::onViscaInfoChanged() {
  auto info = getViscaInfo();
  ptzLogger().info("Visca info updated: %s", info ? info->toString() : "null");
  if (info && info->vendorId != kTelycamVendorId) {
    ptzLogger().warn("Visca info vendorId is not Telycam: %d", info->vendorId);
  }
  // Without an identification this is false, which selects the older tables.
  bool updated = info && info->romVersion >= kUpdatedRom;
  auto values = valuesFor(updated);
  {
    std::lock_guard lock(mutex_);
    values_ = values;
  }
  const char* name = model_ == TelycamModel::EXPLORE_XE ? (updated ? "ExploreXEUpdatedValues" : "ExploreXEValues")
                                                         : (updated ? "ExploreSEUpdatedValues" : "ExploreSEValues");
  ptzLogger().info("Using calibration values: %s", name);
}

}  // namespace tavo::ptz::visca::telycam
