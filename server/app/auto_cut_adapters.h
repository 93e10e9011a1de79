#pragma once

#include <atomic>
#include <memory>

#include "autocut/auto_cut_collaborators.h"
#include "autocut/auto_cut_service.h"
#include "db/project_repository.h"
#include "db/transaction_manager.h"
#include "presets/preset_collaborators.h"
#include "startup/active_project_service.h"
#include "startup/recovery_service.h"

namespace tavo::autocut {
class DecidingAutoCutService;
}

namespace tavo::app {

// The active project as automatic cutting sees it: its id and the settings in its row.
class ActiveProjectAutoCut final : public autocut::AutoCutProject {
 public:
  ActiveProjectAutoCut(db::TransactionManager& transactions, db::ProjectRepository& projects,
                       core::ActiveProjectService& activeProject)
      : transactions_(transactions), projects_(projects), activeProject_(activeProject) {}

  // autocut::AutoCutProject
  std::optional<std::int64_t> activeProjectId() const override;
  std::optional<db::AutoCutDBO> readAutoCut() override;
  bool storeAutoCut(const db::AutoCutDBO& settings) override;

 private:
  db::TransactionManager& transactions_;
  db::ProjectRepository& projects_;
  core::ActiveProjectService& activeProject_;
};

// Crash recovery's record, saved after every start and stop.
class RecoveryAutoCutRecorder final : public autocut::AutoCutRecovery {
 public:
  explicit RecoveryAutoCutRecorder(core::RecoveryService& recovery) : recovery_(recovery) {}
  void save() override { recovery_.save(); }

 private:
  core::RecoveryService& recovery_;
};

// What the areas below automatic cutting hold of it: start-up, projects, presets and directors are built before
// the services automatic cutting needs, so they call through this, bound before start-up.
// Unbound, nothing runs and events are dropped.
class AutoCutRelay final : public autocut::AutoCutService, public presets::PresetAppliedListener {
 public:
  // Null unbinds.
  void bind(autocut::DecidingAutoCutService* service);

  // autocut::AutoCutService
  void start() override;
  bool isRunning() const override;
  void stop() override;
  void clearHistory() override;
  void notify(std::shared_ptr<const autocut::AutoCutEvent> event) override;
  void onAutoCutComponentsChanged() override;
  // presets::PresetAppliedListener
  void onPresetAppliedStateChanged(const std::shared_ptr<presets::ActivePreset>& activePreset) override;

 private:
  std::atomic<autocut::DecidingAutoCutService*> service_{nullptr};
};

}  // namespace tavo::app
