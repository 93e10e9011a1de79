/*
 * Answers what presets ask about the active project and the live inputs by calling the services
 * behind them, reading the project in read-only transactions.
 */
#include "presets/project_adapters.h"

namespace tavo::presets {

std::optional<std::string> ActiveProjectPresets::switcherInputOf(std::int64_t deviceId) {
  auto device = transactions_.inReadOnlyTransaction([&] { return activeProject_.getDeviceInActiveProject(deviceId); });
  if (!device) return std::nullopt;
  const auto& input = device->getSwitcherInput();
  // An input stored as an empty string counts as none, so it is never compared with the live
  // inputs.
  if (!input || input->empty()) return std::nullopt;
  return input;
}

void ActiveProjectPresets::withActiveProject(const std::function<void(const std::optional<db::ProjectEntity>&)>& work) {
  // Only reads, so it never waits for a writer's turn.
  transactions_.inReadOnlyTransaction([&] { work(activeProject_.getActiveProject()); });
}

std::optional<std::vector<std::string>> ActiveSwitcherLiveInputs::connectedLiveInputs(switcher::LiveMode mode) const {
  // Kept in a local so that status and inputs come from the same driver.
  auto driver = switchers_.getSwitcher();
  if (!driver || driver->getConnectionStatus() != switcher::ConnectionStatus::CONNECTED) return std::nullopt;
  return driver->getLiveInputs(mode);
}

}  // namespace tavo::presets
