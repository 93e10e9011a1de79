/*
 * Keeps jobs for the GUI thread behind a closed flag that is checked under the mutex both when a
 * job is posted and again when its turn comes.
 */
#include "launcher/ui_bridge.h"

namespace tavo::launcher {

UiBridge::UiBridge() : shared_(std::make_shared<Shared>()) {}

bool UiBridge::post(std::function<void()> job) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return false;
  }
  // The wrapper owns a share of the state, so a queued job can still read the flag after the
  // bridge is destroyed.
  enqueue([shared = shared_, job = std::move(job)] {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->closed) return;
    }
    // Runs with the mutex released, so the job may itself call post() or close() without a
    // deadlock.
    job();
  });
  return true;
}

void UiBridge::close() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->changed.notify_all();
}

bool UiBridge::closed() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->closed;
}

}  // namespace tavo::launcher
