#pragma once

#include "db/project_repository.h"
#include "db/transaction_manager.h"
#include "startup/active_project_service.h"
#include "switcher/switcher_collaborators.h"

namespace tavo::app {

// The active project as the switcher service sees it: the switcher's kind and properties are written to the
// project row, and devices are found by the switcher input they are bound to.
class ActiveProjectSwitcherStore final : public switcher::SwitcherProjectStore {
 public:
  ActiveProjectSwitcherStore(db::TransactionManager& transactions, db::ProjectRepository& projects)
      : transactions_(transactions), projects_(projects) {}

  // The active project drives the switcher and is built after it; ProjectModule binds it on construction.
  void bind(core::ActiveProjectService& activeProject) { activeProject_ = &activeProject; }

  // switcher::SwitcherProjectStore
  void storeSwitcher(switcher::SwitcherDriver driver, const std::string& propertiesJson) override;
  std::optional<switcher::SwitcherBoundDevice> deviceBySwitcherInput(const std::string& switcherInput) override;

 private:
  db::TransactionManager& transactions_;
  db::ProjectRepository& projects_;
  core::ActiveProjectService* activeProject_ = nullptr;
};

}  // namespace tavo::app
