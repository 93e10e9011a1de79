#include "app/auto_cut_adapters.h"

namespace tavo::app {

std::optional<std::int64_t> ActiveProjectAutoCut::activeProjectId() const {
  auto id = activeProject_.getActiveProjectId();
  if (id == core::ActiveProjectService::kNoActiveProject) return std::nullopt;
  return id;
}

std::optional<db::AutoCutDBO> ActiveProjectAutoCut::readAutoCut() {
  return transactions_.inReadOnlyTransaction([&]() -> std::optional<db::AutoCutDBO> {
    auto project = activeProject_.getActiveProject(false, false);
    if (!project) return std::nullopt;
    return project->getAutoCut();
  });
}

bool ActiveProjectAutoCut::storeAutoCut(const db::AutoCutDBO& settings) {
  return transactions_.inTransaction([&] {
    auto project = activeProject_.getActiveProject(false, false);
    if (!project) return false;
    project->setAutoCut(settings);
    projects_.save(*project);
    return true;
  });
}

}  // namespace tavo::app
