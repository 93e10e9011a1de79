/*
 * Keeps a device's auto cut switched off while at least one time-limited lease covers it and the
 * device is not the live input. Taking, ending or expiring a lease and changes of live state lead
 * to reevaluate(), which compares leases and live state with the stored protection and suspends or
 * restores auto cut. The lease and protection maps are guarded by one mutex, which the private
 * helpers expect their caller to hold. Callbacks given to the switcher and scheduler reach the
 * service through a shared atomic pointer that the destructor clears.
 */
#include "presets/quick_edit_protection_service.h"

#include <algorithm>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <cctype>
#include <stdexcept>

#include "devices/component_roles.h"
#include "devices/device.h"
#include "live/gui_update.h"

namespace tavo::presets {

// The shape is checked first because the Boost parser also accepts other spellings, such as braces
// or 32 hex digits without dashes; here those give nullopt.
std::optional<boost::uuids::uuid> parseLeaseId(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  try {
    return boost::uuids::string_generator()(text.begin(), text.end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct QuickEditProtectionService::LeaseIds {
  boost::uuids::random_generator next;
};

QuickEditProtectionService::QuickEditProtectionService(Collaborators collaborators)
    : c_(collaborators),
      leaseIds_(std::make_unique<LeaseIds>()),
      self_(std::make_shared<std::atomic<QuickEditProtectionService*>>(this)) {
  c_.switcher.addLiveStateListener([self = self_] {
    if (auto* service = self->load()) service->scheduleLiveStateReevaluation();
  });
}

QuickEditProtectionService::~QuickEditProtectionService() {
  self_->store(nullptr);
}

boost::uuids::uuid QuickEditProtectionService::acquire(std::int64_t deviceId) {
  std::lock_guard lock(mutex_);
  auto device = c_.devices.getDevice(deviceId);
  if (!device) throw std::invalid_argument("Device not found");
  DeviceLease lease{leaseIds_->next(), deviceId, device->getName()};
  leases_.emplace(lease.id, lease);
  // Only the first lease records the auto cut state. A second one would read the already suspended
  // state as "was disabled", and auto cut would stay off after the last lease.
  if (!protections_.contains(deviceId)) {
    auto autoCut = device->autoCut();
    protections_.emplace(deviceId, DeviceProtection{.autoCutWasEnabled = autoCut && autoCut->isEnabled()});
  }
  try {
    reevaluate(deviceId);
    auto self = self_;
    c_.scheduler.schedule(
        [self, leaseId = lease.id] {
          if (auto* service = self->load()) service->expire(leaseId);
        },
        kLeaseLife);
  } catch (...) {
    // Without its expiry (or after a failed re-evaluation) the lease would protect the camera for good.
    leases_.erase(lease.id);
    reevaluate(deviceId);
    throw;
  }
  auto protection = protections_.find(deviceId);
  // Announced at most once per protection, and only while auto cut runs; if it was not running for
  // the first lease, a later lease can still trigger the message.
  if (protection != protections_.end() && !protection->second.startNotified && c_.autoCut.isRunning()) {
    protection->second.startNotified = true;
    push(live::GUIUpdateType::QUICK_EDIT_PROTECTION_STARTED, lease);
  }
  return lease.id;
}

void QuickEditProtectionService::release(const boost::uuids::uuid& leaseId) {
  end(leaseId);
}

void QuickEditProtectionService::expire(const boost::uuids::uuid& leaseId) {
  end(leaseId);
}

void QuickEditProtectionService::end(const boost::uuids::uuid& leaseId) {
  std::lock_guard lock(mutex_);
  auto found = leases_.find(leaseId);
  // A released lease still has its timer pending, so whichever of release and expiry comes second
  // finds nothing and returns.
  if (found == leases_.end()) return;
  DeviceLease lease = found->second;
  leases_.erase(found);
  auto protection = protections_.find(lease.deviceId);
  // Must be read before reevaluate(), which erases the protection when this was the device's last
  // lease.
  bool notified = protection != protections_.end() && protection->second.startNotified;
  reevaluate(lease.deviceId);
  bool otherLease = std::any_of(leases_.begin(), leases_.end(),
                                [&](const auto& entry) { return entry.second.deviceId == lease.deviceId; });
  if (notified && !otherLease) push(live::GUIUpdateType::QUICK_EDIT_PROTECTION_ENDED, lease);
}

void QuickEditProtectionService::reevaluate(std::int64_t deviceId) {
  auto found = protections_.find(deviceId);
  if (found == protections_.end()) return;
  auto& protection = found->second;
  auto device = c_.devices.getDevice(deviceId);
  auto component = device ? device->autoCut() : nullptr;
  bool leased =
      std::any_of(leases_.begin(), leases_.end(), [&](const auto& entry) { return entry.second.deviceId == deviceId; });
  bool live = device && c_.switcher.isLiveInput(device->getSwitcherInput());
  if (!leased) {
    restore(component.get(), protection);
    protections_.erase(found);
  } else if (live) {
    // Going live restores auto cut but keeps the entry, so a still leased device is suspended
    // again once it leaves live.
    restore(component.get(), protection);
  } else if (component && protection.autoCutWasEnabled && !protection.autoCutSuspended && component->isEnabled()) {
    protection.autoCutSuspended = true;
    component->setEnabled(false);
  }
}

void QuickEditProtectionService::restore(devices::AutoCutComponent* component, DeviceProtection& protection) {
  // Clearing the flag makes repeated calls harmless: auto cut is written only if this service had
  // suspended it.
  bool wasSuspended = std::exchange(protection.autoCutSuspended, false);
  if (component && wasSuspended) component->setEnabled(protection.autoCutWasEnabled);
}

// Merges bursts of notifications into one task: three changes during a running pass only set the
// flag, and one further pass covers them all.
void QuickEditProtectionService::scheduleLiveStateReevaluation() {
  {
    std::lock_guard lock(mutex_);
    reevaluationRequested_ = true;
    if (reevaluationScheduled_) return;
    reevaluationScheduled_ = true;
  }
  try {
    auto self = self_;
    c_.scheduler.execute([self] {
      if (auto* service = self->load()) service->reevaluateAfterLiveStateChange();
    });
  } catch (const std::exception& error) {
    logger_.warn("Could not schedule the quick-edit protection re-evaluation: %s", error.what());
    std::lock_guard lock(mutex_);
    reevaluationRequested_ = false;
    reevaluationScheduled_ = false;
  }
}

void QuickEditProtectionService::reevaluateAfterLiveStateChange() {
  // The lock is let go between passes, so the switcher's thread never waits for more than one.
  while (true) {
    {
      std::lock_guard lock(mutex_);
      reevaluationRequested_ = false;
      reevaluateAll();
    }
    // Testing the request and clearing the scheduled flag under one lock means a new notification
    // is either picked up by this loop or schedules its own task.
    std::lock_guard lock(mutex_);
    if (!reevaluationRequested_) {
      reevaluationScheduled_ = false;
      return;
    }
  }
}

void QuickEditProtectionService::reevaluateAll() {
  // The ids are copied first because reevaluate() can erase from protections_, which would
  // invalidate the iteration.
  std::vector<std::int64_t> deviceIds;
  for (const auto& [deviceId, protection] : protections_) deviceIds.push_back(deviceId);
  for (auto deviceId : deviceIds) reevaluate(deviceId);
}

void QuickEditProtectionService::push(live::GUIUpdateType type, const DeviceLease& lease) {
  auto update = live::GUIUpdate::forDevice(type, lease.deviceId);
  update.message = lease.deviceName;
  c_.guiUpdates.pushUpdate(std::move(update));
}

// Also true while the device is live and auto cut is restored, since the entry lasts as long as a
// lease does.
bool QuickEditProtectionService::isProtected(std::int64_t deviceId) const {
  std::lock_guard lock(mutex_);
  return protections_.contains(deviceId);
}

std::size_t QuickEditProtectionService::leaseCount() const {
  std::lock_guard lock(mutex_);
  return leases_.size();
}

}  // namespace tavo::presets
