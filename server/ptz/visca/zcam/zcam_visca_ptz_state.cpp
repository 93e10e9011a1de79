/*
 * Names a Z CAM from its VISCA identification, and hands a state update to its own white balance
 * slot before the inherited handling.
 */
#include "ptz/visca/zcam/zcam_visca_ptz_state.h"

namespace tavo::ptz::visca::zcam {

std::optional<std::string> ZCamViscaPTZState::getModelName() const {
  auto info = getViscaInfo();
  if (!info) return "Z CAM";
  if (info->modelId == kP2R1ModelId) return "Z CAM P2-R1";
  return "Z CAM Model " + std::to_string(info->modelId);
}

void ZCamViscaPTZState::apply(const StateUpdate& update, std::int64_t receivedNanos) {
  whiteBalance_.apply(update, *this);
  ModelViscaPTZState::apply(update, receivedNanos);
}

void ZCamViscaPTZState::onViscaInfoChanged() {
  auto info = getViscaInfo();
  ptzLogger().info("Visca info updated: %s", info ? info->toString() : "null");
  // A foreign vendor id is only logged; the model name and tables stay in use.
  if (info && info->vendorId != kZCamVendorId) {
    ptzLogger().warn("Visca info vendorId is not Z CAM: %d", info->vendorId);
  }
}

}  // namespace tavo::ptz::visca::zcam
