/*
 * Builds the modules of the server in dependency order, connects them, and takes them down again.
 * Each add puts a module on the stack and returns a reference, which later modules receive as an
 * argument. Routes and closing then go through the stack as a whole, while startup is defined
 * beside the modules it calls.
 */
#include "app/server_services.h"

#include <utility>

#include "app/devices_module.h"

namespace tavo::app {

// C++ initializes members in the order the class declares them, not in the order written here. The
// declarations must therefore follow this sequence, with modules_ before all of them, or a module
// would be handed a reference that is not yet bound.
ServerServices::ServerServices(const core::Configuration& configuration, std::function<void()> requestStop)
    : core(modules_.add<CoreModule>(configuration)),
      detection(modules_.add<DetectionModule>(configuration, core)),
      prediction(modules_.add<PredictionModule>(configuration, core, detection)),
      db(modules_.add<DatabaseModule>(configuration, core)),
      embedding(modules_.add<EmbeddingModule>(core, detection, db)),
      live(modules_.add<LiveModule>(core)),
      ptz(modules_.add<PtzModule>(configuration, core, live)),
      switcher(modules_.add<SwitcherModule>(configuration, core, db, live)),
      project(modules_.add<ProjectModule>(core, db, switcher)),
      devices(modules_.add<DevicesModule>(core, live, project)),
      videoInputs(modules_.add<VideoInputModule>(core, devices)),
      calibration(modules_.add<CalibrationModule>(configuration, core, ptz, videoInputs)),
      audio(modules_.add<AudioModule>(core, live, devices)),
      discovery(modules_.add<DiscoveryModule>(configuration, core, devices, audio)),
      detectors(modules_.add<DetectorsModule>(core, live, prediction, embedding)),
      deviceOutputs(modules_.add<DeviceOutputsModule>(core, live, switcher)),
      panorama(modules_.add<PanoramaModule>(configuration, core, project, devices)),
      deviceControl(modules_.add<DeviceControlModule>(core, live, project, devices, panorama)),
      presets(modules_.add<PresetsModule>(core, db, live, switcher, project, devices, panorama)),
      switcherApi(modules_.add<SwitcherApiModule>(core, switcher, devices, presets)),
      lectureDirector(modules_.add<LectureDirectorModule>(core, db, live, project, presets)),
      autoCutService(
          modules_.add<AutoCutServiceModule>(core, db, live, switcher, project, devices, presets, detection)),
      directors(modules_.add<DirectorsModule>(core, live, switcher, autoCutService)),
      startupSequence(modules_.add<StartupModule>(core, db, switcher, autoCutService, project, devices, audio)),
      projectApi(modules_.add<ProjectApiModule>(core, db, switcher, autoCutService, live, project, devices)),
      presetsApi(
          modules_.add<PresetsApiModule>(configuration, core, db, live, project, devices, presets, autoCutService)),
      cameraMotion(modules_.add<CameraMotionModule>(core, devices, presets)),
      system(modules_.add<SystemModule>(configuration, core, db, std::move(requestStop))) {
  // Only in the body, when every module is on the stack.
  registerComponents();
}

// An owner may have called shutdown already, so both of its steps can run a second time here and
// have to bear that.
ServerServices::~ServerServices() {
  shutdown();
}

void ServerServices::registerRoutes(rest::RestApi& api) {
  modules_.registerRoutes(api);
}

// Separate from shutdown so that an owner can stop the opening of inputs early, while the modules
// are still up.
void ServerServices::beginShutdown() {
  devices.inputManager.stopOpening();
}

void ServerServices::shutdown() {
  // Comes before close so that no further input is opened while the modules are being closed.
  beginShutdown();
  modules_.close();
}

}  // namespace tavo::app
