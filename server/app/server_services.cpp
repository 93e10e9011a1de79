#include "app/server_services.h"

namespace tavo::app {

ServerServices::ServerServices(const core::Configuration& configuration, std::function<void()> requestStop)
    : core(modules_.add<CoreModule>(configuration)),
      detection(modules_.add<DetectionModule>(configuration, core)),
      prediction(modules_.add<PredictionModule>(configuration, core, detection)),
      db(modules_.add<DatabaseModule>(configuration, core)),
      embedding(modules_.add<EmbeddingModule>(core, detection, db)),
      live(modules_.add<LiveModule>(core)),
      autoCut(modules_.add<AutoCutModule>()),
      ptz(modules_.add<PtzModule>(configuration, core, live)),
      switcher(modules_.add<SwitcherModule>(configuration, core, db, live, autoCut)),
      project(modules_.add<ProjectModule>(core, db, switcher)),
      devices(modules_.add<DevicesModule>(core, live, project)),
      videoInputs(modules_.add<VideoInputModule>(core, devices)),
      calibration(modules_.add<CalibrationModule>(configuration, core, ptz, videoInputs)),
      audio(modules_.add<AudioModule>(core, live, devices)),
      discovery(modules_.add<DiscoveryModule>(configuration, core, devices, audio)),
      detectors(modules_.add<DetectorsModule>(core, live, prediction, embedding)),
      directors(modules_.add<DirectorsModule>(core, live, switcher, autoCut)),
      deviceOutputs(modules_.add<DeviceOutputsModule>(core, live, switcher)),
      startupSequence(modules_.add<StartupModule>(core, db, switcher, autoCut, project, devices, audio)),
      projectApi(modules_.add<ProjectApiModule>(core, db, switcher, autoCut, live, project, devices)),
      panorama(modules_.add<PanoramaModule>(configuration, core, project, devices)),
      deviceControl(modules_.add<DeviceControlModule>(core, live, project, devices, panorama)),
      presets(
          modules_.add<PresetsModule>(configuration, core, db, live, autoCut, switcher, project, devices, panorama)),
      lectureDirector(modules_.add<LectureDirectorModule>(core, db, live, project, presets)),
      autoCutService(modules_.add<AutoCutServiceModule>(core, db, live, switcher, project, devices, presets,
                                                        startupSequence, autoCut, detection)),
      cameraMotion(modules_.add<CameraMotionModule>(core, devices, presets)),
      system(modules_.add<SystemModule>(configuration, core, db, std::move(requestStop))) {
  switcher.connect(project, devices, startupSequence);
  switcher.useCutBlock(presets.cutBlock);
  modules_.registerComponents(devices.componentFactory);
}

ServerServices::~ServerServices() {
  shutdown();
}

void ServerServices::startup() {
  core.analytics.onStart();
  discovery.mdnsService.start();
  db.faceIds.onStart();
  startupSequence.run();
}

void ServerServices::registerRoutes(rest::RestApi& api) {
  modules_.registerRoutes(api);
}

void ServerServices::shutdown() {
  modules_.close();
}

}  // namespace tavo::app
