/*
 * Connects the two interfaces that presets depend on to the server's project and switcher
 * services. Both classes hold only references and pass each call on, keeping no answers of their
 * own.
 */
#pragma once

#include "db/transaction_manager.h"
#include "presets/preset_collaborators.h"
#include "startup/active_project_service.h"
#include "switcher/service/active_switcher_service.h"

namespace tavo::presets {

// The active project as presets read it, from the active-project service.
class ActiveProjectPresets final : public PresetProject {
 public:
  ActiveProjectPresets(core::ActiveProjectService& activeProject, db::TransactionManager& transactions)
      : activeProject_(activeProject), transactions_(transactions) {}

  // PresetProject
  std::optional<std::string> switcherInputOf(std::int64_t deviceId) override;
  // The work runs inside the transaction, which stays open until it returns.
  void withActiveProject(const std::function<void(const std::optional<db::ProjectEntity>&)>& work) override;

 private:
  // Not owned: both services must outlive this adapter.
  core::ActiveProjectService& activeProject_;
  db::TransactionManager& transactions_;
};

// The live inputs of the server's active switcher.
class ActiveSwitcherLiveInputs final : public LiveSwitcher {
 public:
  explicit ActiveSwitcherLiveInputs(switcher::ActiveSwitcherService& switchers) : switchers_(switchers) {}

  // LiveSwitcher
  std::optional<std::vector<std::string>> connectedLiveInputs(switcher::LiveMode mode) const override;
  bool isLiveInput(const std::optional<std::string>& input) const override { return switchers_.isLiveInput(input); }
  // The listener is handed on and cannot be taken back here, so what it captures must stay valid
  // for as long as the service may call it.
  void addLiveStateListener(std::function<void()> listener) override {
    switchers_.addLiveStateListener(std::move(listener));
  }

 private:
  switcher::ActiveSwitcherService& switchers_;
};

}  // namespace tavo::presets
