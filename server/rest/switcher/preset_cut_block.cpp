/*
 * Decides whether a manual cut must wait by ruling out reasons in turn: no busy controller, no
 * active preset, a preset already applied.
 */
#include "rest/switcher/preset_cut_block.h"

#include "devices/controller_component.h"
#include "devices/director_component.h"

namespace tavo::rest {

bool PresetCutBlock::blocksCut(const devices::Device& device) {
  auto controllerComponent = devices::controllerComponent(device);
  auto controller = controllerComponent ? controllerComponent->getController() : nullptr;
  if (!controller || !controller->isBusyWithAction()) return false;
  auto table = presets_.getActivePresets();
  auto found = table->find(device.getId());
  if (found == table->end() || found->second->hasBeenApplied()) return false;
  // An operator's preset blocks whatever director is installed; the director counts only for
  // automatic ones.
  if (!found->second->isAutomatic()) return true;
  return !device.getComponent<devices::AutoMoveDirectorRole>(devices::BaseKind::DIRECTOR);
}

}  // namespace tavo::rest
