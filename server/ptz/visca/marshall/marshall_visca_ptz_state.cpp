/*
 * Passes camera updates to the white-balance slot and the base state, and derives the model from
 * the identification.
 */
#include "ptz/visca/marshall/marshall_visca_ptz_state.h"

namespace tavo::ptz::visca::marshall {

void MarshallViscaPTZState::apply(const StateUpdate& update, std::int64_t receivedNanos) {
  whiteBalance_.apply(update, *this);
  ModelViscaPTZState::apply(update, receivedNanos);
}

void MarshallViscaPTZState::onViscaInfoChanged() {
  auto info = getViscaInfo();
  // An unknown id gives DEFAULT too, undoing an earlier model.
  auto model = info ? marshallModelFromViscaId(info->modelId) : MarshallModel::DEFAULT;
  model_.store(model);
  ptzLogger().info("Visca info updated: %s suspected model: %s", info ? info->toString() : "null", marshall::toString(model));
}

}  // namespace tavo::ptz::visca::marshall
