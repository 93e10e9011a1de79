#include "app/auto_cut_adapters.h"

#include "autocut/service/deciding_auto_cut_service.h"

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

void AutoCutRelay::bind(autocut::DecidingAutoCutService* service) {
  service_ = service;
}

void AutoCutRelay::start() {
  if (auto* service = service_.load()) service->start();
}

bool AutoCutRelay::isRunning() const {
  auto* service = service_.load();
  return service && service->isRunning();
}

void AutoCutRelay::stop() {
  if (auto* service = service_.load()) service->stop();
}

void AutoCutRelay::clearHistory() {
  if (auto* service = service_.load()) service->clearHistory();
}

void AutoCutRelay::notify(std::shared_ptr<const autocut::AutoCutEvent> event) {
  if (auto* service = service_.load()) service->notify(std::move(event));
}

void AutoCutRelay::onAutoCutComponentsChanged() {
  if (auto* service = service_.load()) service->onAutoCutComponentsChanged();
}

void AutoCutRelay::onPresetAppliedStateChanged(const std::shared_ptr<presets::ActivePreset>& activePreset) {
  if (auto* service = service_.load()) service->onPresetAppliedStateChanged(activePreset);
}

}  // namespace tavo::app
