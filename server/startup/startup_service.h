#pragma once

#include "audio/audio_service.h"
#include "devices/device_manager.h"
#include "startup/active_project_initializer.h"
#include "startup/startup_recovery.h"

namespace tavo::core {

// The server's own start-up work, run once by the composition root after the database is ready and before the
// ports open: makes a project active, builds its devices, readies audio capture and replays crash recovery, in
// that order on the calling thread. It catches nothing: a failing step stops the start.
class StartupService {
 public:
  StartupService(ActiveProjectInitializer& activeProject, devices::DeviceManager& deviceManager,
                 audio::AudioService& audioService, StartupRecovery& recovery);

  void startup();

 private:
  ActiveProjectInitializer& activeProject_;
  devices::DeviceManager& deviceManager_;
  audio::AudioService& audioService_;
  StartupRecovery& recovery_;
};

}  // namespace tavo::core
