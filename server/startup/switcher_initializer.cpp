#include "startup/switcher_initializer.h"

#include <exception>

namespace tavo::core {

// Marks one initialisation as pending for as long as its work exists, run or not yet run.
class SwitcherInitializer::Pending {
 public:
  explicit Pending(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~Pending() {
    std::lock_guard lock(shared_->mutex);
    if (--shared_->pending == 0) shared_->idle.notify_all();
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

 private:
  std::shared_ptr<Shared> shared_;
};

SwitcherInitializer::SwitcherInitializer(switcher::SwitcherService& switcherService)
    : switcherService_(switcherService),
      shared_(std::make_shared<Shared>()),
      worker_(runtime::PoolOptions{.name = "switcher-init", .threads = 1}) {
  shared_->owner = this;
}

SwitcherInitializer::~SwitcherInitializer() {
  close();
}

std::function<void()> SwitcherInitializer::afterCommit(std::int64_t projectId, switcher::SwitcherDriver kind,
                                                       std::optional<std::string> properties) {
  Request request;
  {
    std::lock_guard lock(shared_->mutex);
    request.sequence = ++shared_->sequence;
    ++shared_->pending;
  }
  request.switcher = Switcher{projectId, kind, std::move(properties)};
  auto pending = std::make_shared<Pending>(shared_);
  return [shared = shared_, request = std::move(request), pending = std::move(pending)]() mutable {
    // close() takes the same lock, so the owner cannot go while the task is handed over.
    std::lock_guard lock(shared->submitting);
    if (shared->owner) shared->owner->submit(request, std::move(pending));
  };
}

void SwitcherInitializer::submit(const Request& request, std::shared_ptr<Pending> pending) {
  try {
    // The pending mark travels with the task, so a task dropped unrun ends it too.
    worker_.execute([this, request, pending = std::move(pending)]() mutable {
      run(request);
      pending.reset();
    });
  } catch (const std::exception& error) {
    logger_.warn("Switcher initialisation for project %lld dropped: %s",
                 static_cast<long long>(request.switcher.projectId), error.what());
  }
}

void SwitcherInitializer::run(const Request& request) {
  const auto& wanted = request.switcher;
  if (request.sequence < lastRun_) {
    logger_.info("Skipping switcher initialisation for project %lld: a later project change has committed",
                 static_cast<long long>(wanted.projectId));
    return;
  }
  lastRun_ = request.sequence;
  // The same project stored again unchanged (a rename) keeps its switcher and the switcher's connection.
  if (current_ == wanted) return;
  current_.reset();
  try {
    // One step: a switcher configured from the browser meanwhile cannot receive this project's properties.
    switcherService_.initWithProperties(wanted.kind, wanted.properties);
  } catch (const switcher::SwitcherPropertiesError& error) {
    logger_.warn("Failed to load switcher properties: %s", error.what());
  }
  current_ = wanted;
}

bool SwitcherInitializer::awaitIdle(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  return shared_->idle.wait_for(lock, timeout, [this] { return shared_->pending == 0; });
}

void SwitcherInitializer::close() {
  {
    std::lock_guard lock(shared_->submitting);
    shared_->owner = nullptr;
  }
  worker_.close();
}

}  // namespace tavo::core
