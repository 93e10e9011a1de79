#include "app/server_services.h"

#include "devices/audio/audio_input_components.h"
#include "rest/system/launch_mode.h"
#include "switcher/atem/atem_switcher.h"
#include "switcher/placeholder/unavailable_switcher.h"
#include "switcher/rosstalk/rosstalk_switcher.h"
#include "switcher/simulator/simulator_switcher.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

// Relative database paths live in the user-data folder, like every other file of the user's.
db::DatabaseSettings databaseSettings(const core::Configuration& configuration) {
  auto settings = db::DatabaseSettings::fromConfiguration(configuration);
  auto userData = ServerServices::userDataFolder(configuration);
  if (settings.path.is_relative()) settings.path = userData / settings.path;
  settings.userDataFolder = userData.string();
  return settings;
}

fs::path preferenceRoot(const core::Configuration& configuration) {
  if (auto root = configuration.find("tavosuite.preferences-dir"); root && !root->empty()) return *root;
  return core::FilePreferenceStore::defaultRoot();
}

switcher::SwitcherContext switcherContext(const core::Configuration& configuration,
                                          runtime::ScheduledExecutor& scheduler, switcher::SwitcherIo& io) {
  auto runtimeFolder = configuration.find("tavosuite.runtime-dir").value_or(".");
  return {.executor = scheduler,
          .io = io,
          .devMode = rest::allowsDiagnostics(rest::launchModeFromConfiguration(configuration)),
          .runtimeFolder = switcher::RegisteredSwitcherFactory::normalisedFolder(runtimeFolder)};
}

}  // namespace

fs::path ServerServices::userDataFolder(const core::Configuration& configuration) {
  if (auto folder = configuration.find("tavosuite.user-dir"); folder && !folder->empty()) return *folder;
  return fs::current_path();
}

ServerServices::ServerServices(const core::Configuration& configuration)
    : generalPool({.name = "worker", .threads = 8, .keepAlive = std::chrono::seconds(60)}),
      scheduler({.name = "scheduler", .threads = 2}),
      preferenceStore(preferenceRoot(configuration)),
      preferences(preferenceStore, analytics),
      onnx(preferenceStore, preferences::PreferencesService::kNodePath, stopwatch,
           detection::onnx::OnnxService::assetsDirectoryOf(configuration)),
      poseEstimation(onnx, generalPool, metrics, stopwatch),
      audioClassification(onnx, generalPool, metrics, stopwatch),
      audioLevelFilter(stopwatch),
      database(db::Database::open(databaseSettings(configuration),
                                  [this](std::function<void()> task) { generalPool.execute(std::move(task)); })),
      entities(database->transactions(), database->sequences(), database->clock()),
      presets(entities),
      deviceRepository(entities, presets),
      projects(entities, deviceRepository, presets),
      faceIds(entities),
      switcherFactory(switcherContext(configuration, scheduler, switcherIo)),
      switcherProjectStore(database->transactions(), projects, activeProject),
      switcherRecovery(recovery),
      switcherService({.factory = switcherFactory,
                       .guiUpdates = guiUpdates,
                       .autoCut = autoCut,
                       .project = switcherProjectStore,
                       .recovery = switcherRecovery}),
      activeProject(database->transactions(), projects, deviceRepository, presets, preferences, switcherService),
      deviceStore(database->transactions(), projects, deviceRepository, activeProject),
      previewSocket(std::make_shared<rest::socket::ClientSocket>(stopwatch)),
      devicePersistor(deviceStore, componentFactory),
      guiUpdates(generalPool, scheduler),
      stateStreaming(generalPool, stopwatch),
      deviceRegistry(devicePersistor, guiUpdates),
      recovery(preferenceStore, deviceRegistry, switcherService, autoCut, preferences, activeProject),
      startupService(activeProject, deviceRegistry, audio, recovery) {
  devices::registerVideoInputComponents(componentFactory, {.inputManager = inputManager,
                                                           .stopwatch = stopwatch,
                                                           .sharedScheduler = scheduler,
                                                           .clientSocket = *previewSocket,
                                                           .workers = &generalPool});
  devices::registerAudioInputComponent(
      componentFactory, {.inputManager = inputManager,
                         .stateStreamingService = stateStreaming,
                         .stopwatch = stopwatch,
                         .scheduler = std::shared_ptr<runtime::ScheduledExecutor>(std::shared_ptr<void>(), &scheduler),
                         .api = audio.lazyApi()});
  devices::registerAudioAnalyzerComponent(
      componentFactory, {.audioClassification = audioClassification, .stateStreamingService = stateStreaming,
                         .stopwatch = stopwatch});
  switcher::registerSimulatorSwitcher(switcherFactory);
  switcher::registerAtemSwitcher(switcherFactory);
  switcher::registerUnavailableSwitchers(switcherFactory);
  switcher::registerRossTalkSwitcher(switcherFactory);
}

ServerServices::~ServerServices() {
  shutdown();
}

void ServerServices::startup() {
  faceIds.onStart();
  startupService.startup();
  started_ = true;
}

void ServerServices::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // A start that failed never reached recovery: its record must stay as the last run left it.
  if (started_) recovery.onShutdown();
  deviceRegistry.shutdown();
  previewSocket->shutdown();
  activeProject.close();
  poseEstimation.destroy();
  audioClassification.destroy();
  switcherService.destroy();
  switcherIo.close();
  scheduler.close();
  generalPool.close();
  onnx.destroy();
}

}  // namespace tavo::app
