#pragma once

#include <memory>

#include "autocut/auto_cut_collaborators.h"
#include "db/project_repository.h"
#include "db/transaction_manager.h"
#include "startup/active_project_service.h"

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

}  // namespace tavo::app
