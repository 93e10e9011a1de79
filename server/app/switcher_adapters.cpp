/*
 * Stores the switcher's settings in the active project's row and looks up devices by switcher
 * input. Both methods dereference activeProject_, so bind() has to come before either call.
 */
#include "app/switcher_adapters.h"

#include "db/switcher_type.h"

namespace tavo::app {

void ActiveProjectSwitcherStore::storeSwitcher(switcher::SwitcherDriver driver, const std::string& propertiesJson) {
  transactions_.inTransaction([&] {
    auto project = activeProject_->getActiveProject(false, false);
    // Without an active project nothing is stored, and the caller is not told.
    if (!project) return;
    project->setSwitcherType(driver);
    project->setSwitcherProperties(propertiesJson);
    projects_.save(*project);
  });
}

std::optional<switcher::SwitcherBoundDevice> ActiveProjectSwitcherStore::deviceBySwitcherInput(
    const std::string& switcherInput) {
  auto device = activeProject_->getDeviceInActiveProjectBySwitcherInput(switcherInput);
  // The result holds the id by value, so a device without one counts as not found.
  if (!device || !device->getId()) return std::nullopt;
  return switcher::SwitcherBoundDevice{*device->getId(), device->getName(), device->getSwitcherInput().value_or("")};
}

}  // namespace tavo::app
