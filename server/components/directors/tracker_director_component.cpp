#include "components/directors/tracker_director_component.h"

namespace tavo::components {

BaseTrackerDirectorComponent::~BaseTrackerDirectorComponent() {
  closeBuilds();
  trackerSubscription_.cancel();
}

void BaseTrackerDirectorComponent::onUninstall() {
  builds_.execute([this] {
    trackerSubscription_.cancel();
    cancelOwnSubscriptions();
    drivenController_.reset();
    fed_.store(false);
  });
  onFeedingEnded();
}

void BaseTrackerDirectorComponent::setEnabled(bool enabled) {
  storeEnabled(enabled);
  buildAndSubscribe();
  if (enabled) return;
  // Disabled: the camera does not keep drifting at its last speed.
  auto controller = followedController();
  if (controller && controller->isEnabled()) stopCamera(controller->getController());
}

void BaseTrackerDirectorComponent::onSettingsChanged() {
  if (isEnabled()) buildAndSubscribe();
}

void BaseTrackerDirectorComponent::buildAndSubscribe() {
  // At once when no build runs; else queued, and the thread running one builds again right after it.
  builds_.execute([this] {
    fed_.store(buildLocked());
    onStateChanged();
  });
}

bool BaseTrackerDirectorComponent::buildLocked() {
  TAVO_DCHECK_ON_SEQUENCE(builds_);
  beginBuild();
  trackerSubscription_.cancel();
  cancelOwnSubscriptions();
  auto previous = std::exchange(drivenController_, nullptr);
  auto controller = startFeeding();
  if (!controller) {
    stopCamera(previous);
    onFeedingEnded();
    return false;
  }
  drivenController_ = std::move(controller);
  return true;
}

}  // namespace tavo::components
