/*
 * Turns what the camera last reported into field of view, model name and nearness to the zoom
 * limits. A zoom reply goes two ways in apply(): into the values, whose speed tables depend on it,
 * and into the base class, whose position the getters here read.
 */
#include "ptz/visca/obsbot/obsbot_visca_ptz_state.h"

#include <cmath>
#include <sstream>

namespace tavo::ptz::visca::obsbot {

ObsbotViscaPTZState::ObsbotViscaPTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer, bool upsideDown,
                                         bool portrait)
    : ModelViscaPTZState(clock, timer),
      values_(std::make_shared<ObsbotTail2ValuesWithRESTSpeeds>(upsideDown)),
      portrait_(portrait) {}

double ObsbotViscaPTZState::getFrameAspectRatio() const {
  return isPortrait() ? kPortraitAspectRatio : kLandscapeAspectRatio;
}

double ObsbotViscaPTZState::getHorizontalFOV() const {
  double fov = values_->fovFromRawPosition(getZoomPosition().zoom);
  if (!isPortrait()) return fov;
  // The crop works on the tangent of the half angle, not on the angle: 81 degrees become 51.3, not
  // 45.6.
  return 2 * std::atan(std::tan(fov / 2) * kPortraitAspectRatio);
}

std::optional<std::string> ObsbotViscaPTZState::getModelName() const {
  auto info = getViscaInfo();
  if (!info) return "OBSBOT Tail 2";
  std::ostringstream name;
  // std::hex stays set on the stream, so the model id has to be written before it.
  name << "OBSBOT Tail 2 Model " << info->modelId << " V" << std::hex << info->romVersion;
  return name.str();
}

bool ObsbotViscaPTZState::isCloseToZoomLimit(bool tele) const {
  auto zoom = getZoomPosition().zoom;
  return tele ? zoom >= 10900 : zoom < 2101;
}

void ObsbotViscaPTZState::apply(const StateUpdate& update, std::int64_t receivedNanos) {
  whiteBalance_.apply(update, *this);
  if (const auto* zoom = dynamic_cast<const ZoomPosition*>(&update)) values_->setRawZoomPosition(zoom->zoom);
  ModelViscaPTZState::apply(update, receivedNanos);
}

void ObsbotViscaPTZState::onViscaInfoChanged() {
  auto info = getViscaInfo();
  ptzLogger().info("Visca info updated: %s", info ? info->toString() : "null");
}

}  // namespace tavo::ptz::visca::obsbot
