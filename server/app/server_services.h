#pragma once

#include <functional>

#include "app/module.h"
#include "core/configuration.h"

namespace tavo::rest {
class RestApi;
}

namespace tavo::app {

// The modules: their headers hold most of the server, and only server_services.cpp needs them.
class CoreModule;
class DetectionModule;
class PredictionModule;
class DatabaseModule;
class EmbeddingModule;
class LiveModule;
class PtzModule;
class SwitcherModule;
class ProjectModule;
class DevicesModule;
class VideoInputModule;
class CalibrationModule;
class AudioModule;
class DiscoveryModule;
class DetectorsModule;
class DeviceOutputsModule;
class PanoramaModule;
class DeviceControlModule;
class PresetsModule;
class SwitcherApiModule;
class LectureDirectorModule;
class AutoCutServiceModule;
class DirectorsModule;
class StartupModule;
class ProjectApiModule;
class PresetsApiModule;
class CameraMotionModule;
class SystemModule;

// Every long-lived service of the server, grouped in one module per area, built once in start-up order by the
// constructor and closed and destroyed in reverse. The Application owns one, runs the start-up event on it and
// lets each module register its REST resources.
class ServerServices {
 public:
  // `requestStop` starts the orderly stop without waiting for it (the shutdown request of the launcher).
  ServerServices(const core::Configuration& configuration, std::function<void()> requestStop);
  ~ServerServices();

  ServerServices(const ServerServices&) = delete;
  ServerServices& operator=(const ServerServices&) = delete;

  // The start-up event: backup (done when the database opened), temporary faces, active project, devices,
  // audio, recovery. A failure stops the start.
  void startup();
  // Every module's REST resources, in start-up order.
  void registerRoutes(rest::RestApi& api);
  // The stop has begun: inputs open no source any more, and the opens under way end at once. Called before the
  // ports close; shutdown() calls it too.
  void beginShutdown();
  // Orderly stop before destruction: every module closed in reverse order.
  void shutdown();

 private:
  // Every module's component kinds on the devices' factory; the constructor's last step.
  void registerComponents();

  ModuleStack modules_;  // declared first: owns the modules below, destroys them last

 public:
  // The modules in start-up order; each is built from modules above it. A new area adds its module (app/
  // <area>_module.h, derived from Module) here, below everything it needs, one line in the constructor and the
  // instantiation of its add() in the server_modules_*.cpp of its area; its components, routes and close are then
  // called with the others.
  CoreModule& core;
  DetectionModule& detection;
  PredictionModule& prediction;
  DatabaseModule& db;
  EmbeddingModule& embedding;
  LiveModule& live;
  PtzModule& ptz;
  SwitcherModule& switcher;
  ProjectModule& project;
  DevicesModule& devices;
  VideoInputModule& videoInputs;
  CalibrationModule& calibration;
  AudioModule& audio;
  DiscoveryModule& discovery;
  DetectorsModule& detectors;
  DeviceOutputsModule& deviceOutputs;
  PanoramaModule& panorama;
  DeviceControlModule& deviceControl;
  PresetsModule& presets;
  SwitcherApiModule& switcherApi;
  LectureDirectorModule& lectureDirector;
  AutoCutServiceModule& autoCutService;
  DirectorsModule& directors;
  StartupModule& startupSequence;
  ProjectApiModule& projectApi;
  PresetsApiModule& presetsApi;
  CameraMotionModule& cameraMotion;
  SystemModule& system;
};

}  // namespace tavo::app
