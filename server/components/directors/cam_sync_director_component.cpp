/*
 * Keeps a director that makes this device's camera follow the camera of a parent device, and
 * replaces it when settings, enablement or a controller or tracker on either device changes. The
 * work goes through onBuilds, which runs one step at a time on builds_, then publishes the result
 * and, where asked, announces the new state. director_ and registeredParentDeviceId_ belong to
 * that sequence; other threads read the published copy through built(). A dependency listener on
 * the parent device reports changes over there.
 */
#include "components/directors/cam_sync_director_component.h"

#include "components/device_core.h"
#include "devices/controller_component.h"
#include "devices/device.h"
#include "devices/devices_logger.h"
#include "devices/tracker_component.h"
#include "ptz/focus.h"
#include "runtime/errors.h"

namespace tavo::components {

using devices::ComponentDependencyListener;
using devices::ControllerComponent;
using devices::devicesLogger;
using devices::PersonTrackerRole;

// Closing comes first because director_ belongs to the sequence: once no step can run, this thread
// may touch it.
CamSyncDirectorComponent::~CamSyncDirectorComponent() {
  builds_.close();  // a build under way on another thread ends first
  if (director_) director_->setEnabled(false);
}

std::shared_ptr<const CamSyncDirectorComponentSettingsRecord> CamSyncDirectorComponent::defaults() {
  static const auto instance = CamSyncDirectorComponentSettingsRecord::of(director::CamSyncDirectorComponentSettings());
  return instance;
}

// Reads the last published build and not director_, so it can be called from other threads. Null
// while no director is built.
std::shared_ptr<director::camsync::CamSyncDirector> CamSyncDirectorComponent::camSyncDirector() const {
  return built()->director;
}

std::optional<std::int64_t> CamSyncDirectorComponent::registeredParentDeviceId() const {
  return built()->registeredParentDeviceId;
}

// The parent to follow, or none when none is chosen, when this component is on no device, or when
// the device names itself.
std::optional<std::int64_t> CamSyncDirectorComponent::parentId() const {
  auto parent = record().parentDeviceId();
  auto device = getDevice();
  if (!parent || !device || *parent == device->getId()) return std::nullopt;
  return parent;
}

// Null when the device is gone, has no controller component, or that component has no camera;
// callers treat the three alike.
std::shared_ptr<ptz::StatefulPTZController> CamSyncDirectorComponent::statefulController(std::int64_t deviceId) const {
  auto device = services_.deviceManager.getDevice(deviceId);
  if (!device) return nullptr;
  auto controller = device->getComponent<ControllerComponent>(BaseKind::CONTROLLER);
  return controller ? controller->getController() : nullptr;
}

// Stricter than the controller lookup: a tracker that is present but not RUNNING counts as absent.
std::shared_ptr<tracking::PersonTracker> CamSyncDirectorComponent::personTracker(std::int64_t deviceId) const {
  auto device = services_.deviceManager.getDevice(deviceId);
  if (!device) return nullptr;
  auto tracker = device->getComponent<PersonTrackerRole>(BaseKind::TRACKER);
  if (!tracker || tracker->getFeedback().state != ComponentState::RUNNING) return nullptr;
  return tracker->getPersonTracker();
}

// Checks in a fixed order and returns the first problem, so a user who solves one sees the next.
// None means that all the parts a director needs are there.
std::optional<ComponentFeedback> CamSyncDirectorComponent::checkErrorState() const {
  auto device = getDevice();
  if (!device) return ComponentFeedback{ComponentState::ERROR, "Device missing"};
  auto parent = record().parentDeviceId();
  if (!parent) return ComponentFeedback{ComponentState::ERROR, "No parent device selected"};
  if (*parent == device->getId())
    return ComponentFeedback{ComponentState::ERROR, "Parent device cannot be this device"};
  if (!statefulController(*parent)) {
    return ComponentFeedback{ComponentState::ERROR, "Parent device has no active PTZ controller"};
  }
  if (!personTracker(*parent))
    return ComponentFeedback{ComponentState::ERROR, "Parent device has no active person tracker"};
  if (!statefulController(device->getId())) {
    return ComponentFeedback{ComponentState::ERROR, "This device has no active PTZ controller"};
  }
  return std::nullopt;
}

ComponentFeedback CamSyncDirectorComponent::getFeedback() const {
  if (!isEnabled()) return {ComponentState::OFF, ""};
  if (auto error = checkErrorState()) return *error;
  if (record().syncFocus()) {
    auto parent = statefulController(*record().parentDeviceId());
    auto own = statefulController(getDevice()->getId());
    // Missing focus support leaves the state RUNNING with a note, since only the focus part is
    // affected. A dynamic_cast of null gives null, so a controller that vanished since the check
    // above lands here as well.
    if (!dynamic_cast<ptz::SupportsFocus*>(parent.get()) || !dynamic_cast<ptz::SupportsFocus*>(own.get())) {
      return {ComponentState::RUNNING, "Focus synchronization is unavailable for one or both cameras"};
    }
  }
  return {ComponentState::RUNNING, ""};
}

bool CamSyncDirectorComponent::isTracking() const {
  auto director = camSyncDirector();
  return director && director->isSyncing();
}

void CamSyncDirectorComponent::setEnabled(bool enabled) {
  // Stored before the step is queued, because recreateDirector reads it to decide whether to
  // build.
  enabled_.store(enabled);
  onBuilds(&CamSyncDirectorComponent::rebuild, true);
}

void CamSyncDirectorComponent::onInstall() {
  onBuilds(&CamSyncDirectorComponent::registerAndRebuild, false);
}

void CamSyncDirectorComponent::onSettingsChanged() {
  onBuilds(&CamSyncDirectorComponent::registerAndRebuild, true);
}

void CamSyncDirectorComponent::onUninstall() {
  onBuilds(&CamSyncDirectorComponent::uninstallOnSequence, false);
}

// Runs `step` on the sequence, then publishes, then announces if asked. A step queued behind
// another reads the settings when it runs, so the last one builds from the newest values.
void CamSyncDirectorComponent::onBuilds(void (CamSyncDirectorComponent::*step)(), bool announce) {
  // At once when no build runs; else queued, and the thread running one runs it right after.
  try {
    builds_.execute([this, step, announce] {
      (this->*step)();
      // Published before the announcement, so a listener that asks back at once sees the new
      // build.
      publish();
      if (announce) onStateChanged();
    });
  } catch (const runtime::RejectedError&) {
    // closed: the component is going away
  }
}

void CamSyncDirectorComponent::rebuild() {
  recreateDirector();
}

void CamSyncDirectorComponent::registerAndRebuild() {
  syncParentDependencyRegistration();
  recreateDirector();
}

// Drops the listener and the director; the publish that follows in onBuilds then shows readers an
// empty build.
void CamSyncDirectorComponent::uninstallOnSequence() {
  TAVO_DCHECK_ON_SEQUENCE(builds_);
  unregisterParentDependencies();
  if (director_) director_->setEnabled(false);
  director_.reset();
}

void CamSyncDirectorComponent::publish() {
  TAVO_DCHECK_ON_SEQUENCE(builds_);
  // A new immutable object each time: a reader holding the previous one keeps a director and
  // parent id that belong together.
  built_.store(std::make_shared<const Built>(Built{director_, registeredParentDeviceId_}));
}

bool CamSyncDirectorComponent::isDependency(Component& component) {
  return dynamic_cast<ControllerComponent*>(&component) != nullptr ||
         dynamic_cast<PersonTrackerRole*>(&component) != nullptr;
}

void CamSyncDirectorComponent::onComponentUpdated(Component& component) {
  if (!isDependency(component)) return;
  onBuilds(&CamSyncDirectorComponent::rebuild, true);
}

// A removal rebuilds like an update: if the controller is gone, the rebuild finds no follower and
// leaves the component without a director.
void CamSyncDirectorComponent::onComponentRemoved(Component& component) {
  onComponentUpdated(component);
}

// Changes on the parent device arrive here. An unset parent compares unequal to every id, and a
// disabled component has nothing to rebuild.
void CamSyncDirectorComponent::onDependencyComponentChanged(std::int64_t deviceId, Component& component) {
  if (!isEnabled() || record().parentDeviceId() != deviceId || !isDependency(component)) return;
  onBuilds(&CamSyncDirectorComponent::rebuild, true);
}

// Clears the parent and then takes the normal settings path, which also removes the listener and
// leaves the feedback at "No parent device selected" while enabled.
void CamSyncDirectorComponent::onDeviceDeleted(std::int64_t deviceId) {
  if (record().parentDeviceId() != deviceId) return;
  storeSettings(CamSyncDirectorComponentSettingsRecord::of(record().withParentDeviceId(std::nullopt)));
  onSettingsChanged();
}

// A built director handles the pause itself. Without one there is nothing to pause, but the action
// is still subscribed to, and a failure ends in the log.
void CamSyncDirectorComponent::pauseForAction(ptz::Completion action) {
  if (auto director = camSyncDirector()) {
    director->pauseForAction(std::move(action));
    return;
  }
  runtime::Observer<std::monostate> observer;
  observer.onError = [](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      devicesLogger().warn(e, "Exception during CamSync block action");
    } catch (...) {
      devicesLogger().warn("Exception during CamSync block action");
    }
  };
  action.subscribeWith(std::make_shared<runtime::SubscriptionState>(), std::move(observer));
}

void CamSyncDirectorComponent::recreateDirector() {
  TAVO_DCHECK_ON_SEQUENCE(builds_);
  // The old director stops the follower before a new one starts.
  if (director_) director_->setEnabled(false);
  // Reset before the checks, so each early return below leaves no director instead of a stopped
  // one. A later update of the missing part builds again.
  director_.reset();
  if (!isEnabled()) return;
  auto device = getDevice();
  auto parent = parentId();
  if (!device || !parent) return;
  auto leader = statefulController(*parent);
  auto follower = statefulController(device->getId());
  auto tracker = personTracker(*parent);
  if (!leader || !follower || !tracker) return;
  director_ = director::camsync::CamSyncDirector::create(tracker, leader, follower, record(), services_.stopwatch,
                                                         services_.scheduler, services_.workerExecutor);
  director_->setEnabled(true);
}

// Brings the listener in line with the chosen parent. Going from parent 7 to 9 unregisters from 7
// and registers with 9; an unchanged parent does nothing; choosing this device itself only
// unregisters.
void CamSyncDirectorComponent::syncParentDependencyRegistration() {
  TAVO_DCHECK_ON_SEQUENCE(builds_);
  const auto parent = record().parentDeviceId();
  if (registeredParentDeviceId_ && registeredParentDeviceId_ != parent) {
    services_.deviceManager.unregisterComponentDependencyListener(*registeredParentDeviceId_, *this);
    registeredParentDeviceId_.reset();
  }
  auto device = getDevice();
  if (parent && device && *parent != device->getId() && registeredParentDeviceId_ != parent) {
    auto self = std::dynamic_pointer_cast<ComponentDependencyListener>(weak_from_this().lock());
    // No shared owner, so nothing is registered; the id stays unset and a later call tries again.
    if (!self) return;
    services_.deviceManager.registerComponentDependencyListener(*parent, self);
    registeredParentDeviceId_ = parent;
  }
}

void CamSyncDirectorComponent::unregisterParentDependencies() {
  TAVO_DCHECK_ON_SEQUENCE(builds_);
  // Makes a repeated call harmless, since the id is cleared once the listener is removed.
  if (!registeredParentDeviceId_) return;
  services_.deviceManager.unregisterComponentDependencyListener(*registeredParentDeviceId_, *this);
  registeredParentDeviceId_.reset();
}

void registerCamSyncDirectorComponent(ComponentFactory& factory, const CamSyncDirectorComponent::Services& services) {
  // The creator keeps its own copy of `services`, because it runs long after this function has
  // returned.
  factory.registerComponent(ComponentId::DIRECTOR_CAM_SYNC, [services]() -> std::shared_ptr<Component> {
    return std::make_shared<CamSyncDirectorComponent>(services);
  });
  factory.registerSettingsReader(ComponentId::DIRECTOR_CAM_SYNC, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return CamSyncDirectorComponentSettingsRecord::fromJson(json);
  });
}

}  // namespace tavo::components
