/*
 * Holds the chosen BirdDog model with its calibration tables and keeps them in step with the
 * camera's replies. setModel() replaces the tables as a whole, while apply() passes each update to
 * the white balance slot and the base state and then moves zoom-dependent tables to the current
 * zoom. The mutex guards the table pointer between the two.
 */
#include "ptz/visca/birddog/birddog_visca_ptz_state.h"

namespace tavo::ptz::visca::birddog {

namespace {

// These names must follow the classes createValues() picks; XL_ULTRA stands for the extended
// tables and XL_ULTRA_LEGACY for the plain ones.
const char* valuesName(BirdDogModel model) {
  switch (model) {
    case BirdDogModel::P100:
      return "P100Values";
    case BirdDogModel::P200:
      return "P200Values";
    case BirdDogModel::X1:
      return "X1Values";
    case BirdDogModel::XL_ULTRA:
      return "ExtendedXLUltraValues";
    case BirdDogModel::XL_ULTRA_LEGACY:
      return "XLUltraValues";
  }
  return "?";
}

}  // namespace

BirdDogViscaPTZState::BirdDogViscaPTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer,
                                           BirdDogModel model)
    : ModelViscaPTZState(clock, timer), model_(model) {
  setModel(model);
}

void BirdDogViscaPTZState::setModel(BirdDogModel model) {
  // Built before the lock is taken, so readers wait only for the swap.
  auto values = createValues(model);
  {
    std::lock_guard lock(mutex_);
    model_.store(model);
    values_ = values;
  }
  ptzLogger().info("Updated BirdDog calibration values to %s", valuesName(model));
}

std::shared_ptr<const CalibrationValues> BirdDogViscaPTZState::getModelValues() const {
  std::lock_guard lock(mutex_);
  return values_;
}

std::optional<std::string> BirdDogViscaPTZState::getModelName() const {
  std::string name = "BirdDog " + birddog::toString(getModel());
  if (auto info = getViscaInfo()) name += " (" + std::to_string(info->modelId) + ")";
  return name;
}

void BirdDogViscaPTZState::apply(const StateUpdate& update, std::int64_t receivedNanos) {
  whiteBalance_.apply(update, *this);
  // The base state has to take the update first, because getZoomPosition() below must already
  // return the new zoom.
  ModelViscaPTZState::apply(update, receivedNanos);
  std::shared_ptr<CalibrationValues> values;
  {
    std::lock_guard lock(mutex_);
    // The copied pointer keeps the tables alive if setModel() swaps them out meanwhile.
    values = values_;
  }
  // The small models' tables do not depend on the zoom, so the cast gives null and nothing is
  // updated.
  if (auto* zoomDependent = dynamic_cast<FovDependentCalibrationValues*>(values.get())) {
    zoomDependent->setRawZoomPosition(getZoomPosition().zoom);
  }
}

}  // namespace tavo::ptz::visca::birddog
