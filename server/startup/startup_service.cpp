#include "startup/startup_service.h"

namespace tavo::core {

StartupService::StartupService(ActiveProjectInitializer& activeProject, devices::DeviceManager& deviceManager,
                               audio::AudioService& audioService, StartupRecovery& recovery)
    : activeProject_(activeProject), deviceManager_(deviceManager), audioService_(audioService), recovery_(recovery) {}

void StartupService::startup() {
  // Each step needs the one before: the devices belong to the active project, recovery enables their components.
  activeProject_.init();
  deviceManager_.reloadDevicesFromDatabase();
  audioService_.ensureInitialized();
  recovery_.recover();
}

}  // namespace tavo::core
