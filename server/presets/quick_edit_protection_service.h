#pragma once

#include <boost/uuid/uuid.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "autocut/auto_cut_service.h"
#include "core/logging.h"
#include "devices/device_manager.h"
#include "live/gui_update_service.h"
#include "presets/preset_collaborators.h"
#include "runtime/executor.h"

namespace tavo::devices {
class AutoCutComponent;
}

namespace tavo::presets {

// One lease on a device, handed to the browser while it quick-edits a preset of the device.
struct DeviceLease {
  boost::uuids::uuid id;
  std::int64_t deviceId = 0;
  std::string deviceName;
  bool operator==(const DeviceLease&) const = default;
};

// The lease id in its canonical text form (8-4-4-4-12 hexadecimal digits); none for any other text.
std::optional<boost::uuids::uuid> parseLeaseId(std::string_view text);

// Shields a camera from automatic cutting while an operator quick-edits one of its presets: while a device
// holds a lease and is not on programme, its automatic-cutting role is switched off, and switched back when
// the last lease ends or the camera goes on programme. Leases live in memory and end by themselves after
// 10 s. The preset REST resource takes and ends leases; the switcher's live-state changes re-evaluate.
//
// One lock guards leases, protections and every re-evaluation; the role's setEnabled and the notifications
// run under it. Live-state changes only set a flag under it and queue the re-evaluation on `scheduler`.
class QuickEditProtectionService {
 public:
  struct Collaborators {
    devices::DeviceManager& devices;
    LiveSwitcher& switcher;
    autocut::AutoCutService& autoCut;
    live::GUIUpdateService& guiUpdates;
    runtime::ScheduledExecutor& scheduler;
  };

  static constexpr std::chrono::seconds kLeaseLife{10};

  // Registers for the switcher's live-state changes.
  explicit QuickEditProtectionService(Collaborators collaborators);
  ~QuickEditProtectionService();

  // A new lease on the device. Throws std::invalid_argument "Device not found" for a device the registry does
  // not know; a failure to schedule the expiry takes the lease back before it reaches the caller.
  boost::uuids::uuid acquire(std::int64_t deviceId);
  // Ends the lease now; an id that is not held is ignored.
  void release(const boost::uuids::uuid& leaseId);
  // Ends the lease when its time is up; the same as release.
  void expire(const boost::uuids::uuid& leaseId);

  // Queues one re-evaluation of every protected device; bursts share it.
  void scheduleLiveStateReevaluation();

  bool isProtected(std::int64_t deviceId) const;
  std::size_t leaseCount() const;

 private:
  struct DeviceProtection {
    bool autoCutWasEnabled = false;
    bool autoCutSuspended = false;
    bool startNotified = false;
  };

  void end(const boost::uuids::uuid& leaseId);
  void reevaluate(std::int64_t deviceId);
  void reevaluateAll();
  void reevaluateAfterLiveStateChange();
  static void restore(devices::AutoCutComponent* component, DeviceProtection& protection);
  void push(live::GUIUpdateType type, const DeviceLease& lease);

  Collaborators c_;
  mutable std::mutex mutex_;
  std::map<boost::uuids::uuid, DeviceLease> leases_;
  std::map<std::int64_t, DeviceProtection> protections_;
  bool reevaluationScheduled_ = false;
  bool reevaluationRequested_ = false;
  // Behind a pointer: the generator's header (Boost.Random) is much parsing for every unit that holds the service.
  struct LeaseIds;
  std::unique_ptr<LeaseIds> leaseIds_;
  // Live-state changes arrive from the switcher's thread; they must not reach a destroyed service.
  std::shared_ptr<std::atomic<QuickEditProtectionService*>> self_;
  core::Logger logger_{"tavo.presets"};
};

}  // namespace tavo::presets
