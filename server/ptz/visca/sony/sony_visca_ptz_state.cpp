/*
 * Holds what is known of a Sony camera and turns its raw positions into angles. An identification
 * sets the model and the conversion tables, and the angle getters apply those tables to the
 * positions kept by the base class. White balance replies are taken in here before the update goes
 * on to the base class. The mutex guards the tables, the focal lengths and the white balance; the
 * model is stored outside it.
 */
#include "ptz/visca/sony/sony_visca_ptz_state.h"

#include "ptz/ptz_logger.h"
#include "ptz/sony/sony_values.h"

namespace tavo::ptz::visca::sony {

// An unknown code gives no mode, and apply() stores that too, so it clears the mode held before.
std::optional<SonyWhiteBalanceMode> sonyWhiteBalanceModeFromValue(int value) {
  switch (value) {
    case 4:
      return SonyWhiteBalanceMode::ATW;
    case 5:
      return SonyWhiteBalanceMode::MEMORY_A;
    case 10:
      return SonyWhiteBalanceMode::PRESET;
    default:
      return std::nullopt;
  }
}

std::string toString(SonyWhiteBalanceMode mode) {
  return std::string(core::enumName(mode, "?"));
}

void SonyViscaPTZState::setFr7FocalLengths(double minFocalLength, double maxFocalLength) {
  std::lock_guard lock(mutex_);
  minFocalLength_ = minFocalLength;
  maxFocalLength_ = maxFocalLength;
  // New tables are built at once only if FR7 tables are in use. Otherwise the stored lengths wait
  // until onViscaInfoChanged recognises an FR7.
  if (dynamic_cast<const ptz::sony::ILMEFR7Values*>(values_.get())) {
    values_ = std::make_shared<const ptz::sony::ILMEFR7Values>(minFocalLength, maxFocalLength);
  }
}

// The tables are replaced as a whole and not altered, so a caller can go on using the ones it got
// after a change.
std::shared_ptr<const CalibrationValues> SonyViscaPTZState::getModelValues() const {
  std::lock_guard lock(mutex_);
  return values_;
}

double SonyViscaPTZState::getHorizontalFOV() const {
  return getModelValues()->fovFromRawPosition(getZoomPosition().zoom);
}

double SonyViscaPTZState::getPanAngle() const {
  return getModelValues()->panFromRawPosition(getPanTiltPosition().pan);
}

double SonyViscaPTZState::getTiltAngle() const {
  return getModelValues()->tiltFromRawPosition(getPanTiltPosition().tilt);
}

std::optional<std::string> SonyViscaPTZState::getModelName() const {
  auto model = getModel();
  auto info = getViscaInfo();
  // The model number is shown in decimal. Without an identification there is no number, and the
  // display name of the model is used.
  if (model == SonyModel::DEFAULT && info) return "Unknown Sony (" + std::to_string(info->modelId) + ")";
  return "Sony " + ptz::sony::infoOf(model).displayName;
}

std::optional<SonyWhiteBalanceMode> SonyViscaPTZState::getWhiteBalanceMode() const {
  std::lock_guard lock(mutex_);
  return whiteBalanceMode_;
}

void SonyViscaPTZState::apply(const StateUpdate& update, std::int64_t receivedNanos) {
  if (auto* encoded = dynamic_cast<const EncodedWhiteBalanceMode*>(&update)) {
    auto mode = sonyWhiteBalanceModeFromValue(encoded->p);
    // Carried out of the locked block so that followers are told after the mutex is free; one that
    // asks for the white balance mode locks it again.
    bool changed;
    {
      std::lock_guard lock(mutex_);
      changed = mode != whiteBalanceMode_;
      whiteBalanceMode_ = mode;
    }
    if (changed) {
      ptzLogger().info("White balance mode updated: %s", encoded->toString());
      onUpdateState();
    }
  }
  // Reached for white balance updates too, changed or not.
  ViscaPTZState::apply(update, receivedNanos);
}

void SonyViscaPTZState::onViscaInfoChanged() {
  auto info = getViscaInfo();
  if (!info) return;
  auto model = ptz::sony::sonyModelFromViscaId(info->modelId);
  model_.store(model);
  const auto& modelInfo = ptz::sony::infoOf(model);
  {
    std::lock_guard lock(mutex_);
    if (dynamic_cast<const ptz::sony::ILMEFR7Values*>(modelInfo.values.get())) {
      // A bad range keeps the previous tables; the error reaches the reply handling.
      values_ = std::make_shared<const ptz::sony::ILMEFR7Values>(minFocalLength_, maxFocalLength_);
    } else {
      // Other models share the tables of the model list; only the FR7's depend on the focal
      // lengths set here.
      values_ = modelInfo.values;
    }
  }
  ptzLogger().info("Visca info updated: %s suspected model: %s", info->toString(), ptz::sony::toString(model));
}

}  // namespace tavo::ptz::visca::sony
