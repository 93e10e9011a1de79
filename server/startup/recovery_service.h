#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "autocut/auto_cut_service.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "devices/device_manager.h"
#include "preferences/preferences_service.h"
#include "startup/recovery_device_dto.h"
#include "startup/startup_recovery.h"
#include "startup/switcher_initialization_tracker.h"
#include "switcher/switcher_service.h"

namespace tavo::core {

// Remembers outside the database which components were enabled, whether the switcher was connected and
// whether automatic cutting ran, and puts that back at the next start: always after a crash, after a clean stop
// when the user's preference asks for it. A start whose recovery crashed does not recover again, so a crash
// in recovery cannot loop. Start-up calls recover, the REST interface save after each component switch, the
// shutdown onShutdown.
//
// The record is read and the run marked as unclean on first use, not at construction, so a start that fails
// before recovery leaves the record as it was. The store is the user's, shared by every server the user runs, so
// the record names the database it belongs to; a record of another database is left alone (older records name
// none and are taken as this one's).
class RecoveryService final : public StartupRecovery {
 public:
  static constexpr std::string_view kNodePath = "/de/velmora/scenovax/recovery";
  // How long recovery waits for the active project's switcher before reconnecting it.
  static constexpr std::chrono::seconds kDefaultSwitcherWait{5};

  RecoveryService(PreferenceStore& store, devices::DeviceManager& deviceManager,
                  switcher::SwitcherService& switcherService, autocut::AutoCutService& autoCutService,
                  preferences::PreferencesService& preferences, SwitcherInitializationTracker& switcherInitialization,
                  std::chrono::nanoseconds switcherWait = kDefaultSwitcherWait, std::string database = {});

  // StartupRecovery
  void recover() override;

  // Records the devices' enabled components, the switcher connection and automatic cutting; not flushed.
  // Failures are logged, never thrown.
  void save();
  // Marks the stop as clean and flushes the record. Failures are logged, never thrown.
  void onShutdown();

  std::vector<RecoveryDeviceDto> serializeDevices() const;
  static std::string encodeDevices(const std::vector<RecoveryDeviceDto>& devices);
  static std::vector<RecoveryDeviceDto> decodeDevices(std::string_view json);
  void enableDeviceComponents(const RecoveryDeviceDto& device);

 private:
  // Reads the record once per run and marks the run as unclean.
  PreferenceNode& node();
  void runRecovery();
  void recoverDevices();
  void recoverSwitcher();

  PreferenceStore& store_;
  devices::DeviceManager& deviceManager_;
  switcher::SwitcherService& switcherService_;
  autocut::AutoCutService& autoCutService_;
  preferences::PreferencesService& preferences_;
  SwitcherInitializationTracker& switcherInitialization_;
  const std::chrono::nanoseconds switcherWait_;
  const std::string database_;

  std::once_flag created_;
  PreferenceNode* node_ = nullptr;
  // As the previous run left them; read once.
  bool graceful_ = true;
  bool recovering_ = false;
  Logger logger_{"tavo.core"};
};

}  // namespace tavo::core
