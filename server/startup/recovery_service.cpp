/*
 * Keeps a small record in the preference store and replays it at start-up to enable components,
 * reconnect the switcher and restart AutoCut. The methods that touch the record reach it through
 * node(), whose first call captures how the previous run ended and then marks this run as unclean.
 * recover() decides from those captured values, save() overwrites the state to replay, and
 * onShutdown() turns the mark back to clean. Failures in the replay, in save() and in onShutdown()
 * are logged rather than passed to the caller.
 */
#include "startup/recovery_service.h"

#include <exception>

#include "core/base64.h"
#include "core/preference_values.h"
#include "devices/device.h"

namespace tavo::core {
namespace {

// These names are stored with the record. Renaming one makes existing records read as if the value
// were missing, so its default applies.
constexpr std::string_view kGracefulKey = "graceful";
constexpr std::string_view kRecoveringKey = "recovering";
constexpr std::string_view kSourcesKey = "sources";
constexpr std::string_view kSwitcherKey = "switcher";
constexpr std::string_view kAutoCutKey = "autocut";
constexpr std::string_view kDatabaseKey = "database";

// Returns a std::string by value so that c_str() in the logging call points to terminated text
// that lives until the call ends.
std::string componentText(const devices::Component& component) {
  return std::string(devices::componentClassName(component.getId()));
}

}  // namespace

// Most arguments are kept as references, so those objects must outlive the service.
RecoveryService::RecoveryService(PreferenceStore& store, devices::DeviceManager& deviceManager,
                                 switcher::SwitcherService& switcherService, autocut::AutoCutService& autoCutService,
                                 preferences::PreferencesService& preferences,
                                 SwitcherInitializationTracker& switcherInitialization,
                                 std::chrono::nanoseconds switcherWait, std::string database)
    : store_(store),
      deviceManager_(deviceManager),
      switcherService_(switcherService),
      autoCutService_(autoCutService),
      preferences_(preferences),
      switcherInitialization_(switcherInitialization),
      switcherWait_(switcherWait),
      database_(std::move(database)) {}

// If the lambda throws, call_once passes the exception on and stays unset, so a later call tries
// again and node_ is never dereferenced while null.
PreferenceNode& RecoveryService::node() {
  std::call_once(created_, [this] {
    auto& node = store_.node(kNodePath);
    // Must be read before the mark is overwritten below, or every start would look like a crash. A
    // missing value counts as graceful, which covers the very first start.
    graceful_ = getBoolean(node, kGracefulKey, true);
    logger_.info(graceful_ ? "Last shutdown was graceful."
                           : "Last shutdown was not graceful, likely a crash happened.");
    // Unflushed: any run that ends without onShutdown reads as a crash next time.
    putBoolean(node, kGracefulKey, false);
    recovering_ = getBoolean(node, kRecoveringKey, false);
    node_ = &node;
  });
  return *node_;
}

// The checks run in order: stale recovery mark, foreign database, then clean stop without the
// preference. With graceful=false the preference is not consulted and recovery runs even if it is
// off.
void RecoveryService::recover() {
  // Fetched before the checks because this call fills recovering_ and graceful_.
  auto& record = node();
  if (recovering_) {
    logger_.warn("Recovery disabled because last crash happened during recovery");
    try {
      // Clearing the mark limits the skip to this one start; left at true, it would disable
      // recovery at every later start.
      putBoolean(record, kRecoveringKey, false);
      record.flush();
    } catch (const std::exception& error) {
      logger_.error("%s", error.what());
    }
    return;
  }
  if (auto owner = record.get(kDatabaseKey); owner && *owner != database_) {
    logger_.info("Not recovering: the recovery record belongs to the database %s, this server uses %s", *owner,
                 database_);
    return;
  }
  if (graceful_ && !preferences_.recallFlag(preferences::Flag::REACTIVATE_COMPONENTS_ON_STARTUP)) {
    logger_.info("Not recovering since last shutdown was graceful and reactivating components by default is disabled");
    return;
  }
  runRecovery();
}

// One try block covers all three steps, so an undecodable device record also skips the switcher
// and AutoCut. Switcher failures are caught inside recoverSwitcher(), so AutoCut still starts
// after them.
void RecoveryService::runRecovery() {
  auto& record = node();
  // Stays behind if this process dies during the work below, so the next start skips recovery.
  putBoolean(record, kRecoveringKey, true);
  try {
    recoverDevices();
    recoverSwitcher();
    if (getBoolean(record, kAutoCutKey, false)) {
      logger_.info("Re-enabling AutoCut");
      autoCutService_.start();
    }
  } catch (const std::exception& error) {
    logger_.warn("Recovery failed. %s", error.what());
  }
  try {
    // Reached after a caught failure too: only a process that dies in between leaves the mark set.
    putBoolean(record, kRecoveringKey, false);
    record.flush();
  } catch (const std::exception& error) {
    logger_.warn("Flushing preferences failed. %s", error.what());
  }
}

// A missing, undecodable or empty value is a warning and recovery goes on. Text that decodes but
// is no valid record throws from decodeDevices() up to runRecovery(). A saved empty list, "[]", is
// valid and runs the loop zero times.
void RecoveryService::recoverDevices() {
  auto text = node().get(kSourcesKey);
  auto bytes = text ? decodeBase64(*text) : std::nullopt;
  if (!bytes || bytes->empty()) {
    logger_.warn("No recovery available.");
    return;
  }
  // The whole list is decoded before the first device is touched, so one bad entry means no device
  // is enabled.
  for (const auto& device :
       decodeDevices(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
    enableDeviceComponents(device);
  }
  logger_.info("Device recovery complete.");
}

void RecoveryService::recoverSwitcher() {
  if (!getBoolean(node(), kSwitcherKey, false)) return;
  logger_.info("Re-connecting switcher");
  try {
    // The active project's switcher is initialised on a worker after start-up's commit; give it time to exist.
    if (!switcherInitialization_.awaitSwitcherInitialization(switcherWait_)) {
      logger_.warn(
          "Switcher initialisation still pending after %lld ms",
          static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(switcherWait_).count()));
    }
    // Tried even when the wait timed out; if the switcher is still not there, the exception ends
    // in the warning below.
    switcherService_.connect();
  } catch (const std::exception& error) {
    logger_.warn("Recovery of switcher connection failed. %s", error.what());
  }
}

// Exceptions are contained at two levels: the inner try loses one component, the outer one loses
// one device, and the caller's loop goes on either way.
void RecoveryService::enableDeviceComponents(const RecoveryDeviceDto& entry) {
  try {
    if (auto device = deviceManager_.getDevice(entry.id)) {
      deviceManager_.withDeviceLock(entry.id, [&] {
        for (auto kind : entry.enabledComponents) {
          auto component = device->getComponent(devices::getBaseClass(kind));
          // Another kind in the same slot (an MJPEG input where NDI was saved) stays as it is.
          if (!component || component->getId() != kind) continue;
          // A component that cannot start shows why in its feedback; the kinds after it still start, or the next
          // save would record them as switched off by the user.
          try {
            component->restoreEnabled();
          } catch (const std::exception& error) {
            logger_.warn("Could not recover device: %s %s", entry.toString().c_str(), error.what());
            continue;
          }
          logger_.info("Re-enabled component %s for device %s", componentText(*component).c_str(),
                       device->toString().c_str());
        }
      });
    } else {
      logger_.warn("Recovered device with id %lld not found", static_cast<long long>(entry.id));
    }
    // Also logged when the device was not found or a component failed, so this line means the
    // entry was handled, not that its components run.
    logger_.info("Recovered device: %s", entry.toString().c_str());
  } catch (const std::exception& error) {
    logger_.warn("Could not recover device: %s %s", entry.toString().c_str(), error.what());
  }
}

void RecoveryService::save() {
  try {
    auto& record = node();
    // Goes first on purpose of order: if encoding or this put throws, none of the keys below has
    // been changed and the previous record stays whole.
    record.put(kSourcesKey, encodeBase64(encodeDevices(serializeDevices())));
    record.put(kDatabaseKey, database_);
    putBoolean(record, kSwitcherKey, switcherService_.isConnected());
    putBoolean(record, kAutoCutKey, autoCutService_.isRunning());
    logger_.info("Recovery state saved");
  } catch (const std::exception& error) {
    logger_.warn("Could not serialize devices for recovery. %s", error.what());
  }
}

void RecoveryService::onShutdown() {
  logger_.info("Gracefully shutting down.");
  try {
    // Must come before the put: if this is the first use of the record, node() itself writes
    // graceful=false.
    auto& record = node();
    putBoolean(record, kGracefulKey, true);
    // save() does not flush, so this also covers what it put earlier.
    record.flush();
  } catch (const std::exception& error) {
    logger_.error("%s", error.what());
  }
}

// A device with nothing enabled is kept with an empty list, so device 5 with its input off becomes
// {5, {}}.
std::vector<RecoveryDeviceDto> RecoveryService::serializeDevices() const {
  std::vector<RecoveryDeviceDto> list;
  for (const auto& device : deviceManager_.getDevices()) {
    RecoveryDeviceDto entry{device->getId(), {}};
    for (const auto& component : device->getComponents()) {
      if (component->isEnabled()) entry.enabledComponents.push_back(component->getId());
    }
    list.push_back(std::move(entry));
  }
  return list;
}

std::string RecoveryService::encodeDevices(const std::vector<RecoveryDeviceDto>& devices) {
  return encodeRecoveryDevices(devices);
}

std::vector<RecoveryDeviceDto> RecoveryService::decodeDevices(std::string_view json) {
  return decodeRecoveryDevices(json);
}

}  // namespace tavo::core
