#pragma once

#include <filesystem>
#include <memory>

#include "analytics/cuda_information_service.h"
#include "analytics/no_usage_analytics.h"
#include "audio/port_audio_service.h"
#include "autocut/idle_auto_cut_service.h"
#include "core/configuration.h"
#include "core/disabled_analytics_service.h"
#include "core/file_preference_store.h"
#include "core/stopwatch.h"
#include "db/database.h"
#include "detection/onnx/onnx_service.h"
#include "db/device_repository.h"
#include "db/entity_store.h"
#include "db/face_id_repository.h"
#include "db/preset_repository.h"
#include "db/project_repository.h"
#include "devices/component_factory.h"
#include "devices/components/detectors/audio_analyzer_component.h"
#include "devices/device_persistor.h"
#include "devices/device_registry.h"
#include "devices/input_manager.h"
#include "devices/video_input_components.h"
#include "prediction/audio_classification_service.h"
#include "prediction/pose_estimation_service.h"
#include "detection/audio/multispeaker/audio_level_filter.h"
#include "preferences/preferences_service.h"
#include "rest/socket/client_socket.h"
#include "rest/stream/gui_update_hub.h"
#include "rest/stream/state_streaming_hub.h"
#include "runtime/metrics_registry.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"
#include "startup/active_project_service.h"
#include "startup/recovery_service.h"
#include "startup/sql_device_store.h"
#include "startup/startup_service.h"
#include "app/switcher_adapters.h"
#include "switcher/active_switcher_service.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/switcher_io.h"

namespace tavo::app {

// Every long-lived service of the server, created once in start-up order by the constructor and destroyed in
// reverse order. Members are declared in the order they are built, so each one's collaborators outlive it.
// The Application owns one; REST resources are handed references to what they need.
class ServerServices {
 public:
  explicit ServerServices(const core::Configuration& configuration);
  ~ServerServices();

  ServerServices(const ServerServices&) = delete;
  ServerServices& operator=(const ServerServices&) = delete;

  // The start-up event: backup (done when the database opened), temporary faces, active project, devices,
  // audio, recovery. A failure stops the start.
  void startup();
  // Orderly stop before destruction: records the clean stop, closes devices and workers.
  void shutdown();

  // Folder for the database, backups, logs, credentials: tavosuite.user-dir, else the working folder.
  static std::filesystem::path userDataFolder(const core::Configuration& configuration);

  core::Stopwatch stopwatch;
  runtime::MetricsRegistry metrics;
  runtime::ThreadPool generalPool;
  runtime::ScheduledThreadPool scheduler;

  core::FilePreferenceStore preferenceStore;
  core::DisabledAnalyticsService analytics;
  tavo::analytics::NoUsageAnalytics usageAnalytics;
  preferences::PreferencesService preferences;
  tavo::analytics::NoCudaInformation cudaInformation;  // no GPU probe yet: never a report
  detection::onnx::OnnxService onnx;  // sets up the runtime and its crash guard; loads no model
  prediction::PoseEstimationService poseEstimation;  // starts no worker before the first frame
  prediction::AudioClassificationService audioClassification;  // starts no worker before the first window
  detection::audio::multispeaker::AudioLevelFilter audioLevelFilter;  // the one dominant-speaker choice

  std::unique_ptr<db::Database> database;
  db::EntityStore entities;
  db::PresetRepository presets;
  db::DeviceRepository deviceRepository;
  db::ProjectRepository projects;
  db::FaceIdRepository faceIds;

  // The switcher service's collaborators below refer to services built after it; it uses them only after
  // start-up has begun.
  switcher::SwitcherIo switcherIo;
  switcher::RegisteredSwitcherFactory switcherFactory;
  ActiveProjectSwitcherStore switcherProjectStore;
  RecoverySwitcherRecorder switcherRecovery;
  switcher::ActiveSwitcherService switcherService;
  autocut::IdleAutoCutService autoCut;
  core::ActiveProjectService activeProject;
  core::SqlDeviceStore deviceStore;

  devices::InputManager inputManager;
  std::shared_ptr<rest::socket::ClientSocket> previewSocket;  // shared with the /ws route
  devices::ComponentFactory componentFactory;
  devices::DevicePersistor devicePersistor;
  rest::stream::GUIUpdateHub guiUpdates;
  rest::stream::StateStreamingHub stateStreaming;
  devices::DeviceRegistry deviceRegistry;

  audio::PortAudioService audio;
  core::RecoveryService recovery;
  core::StartupService startupService;

 private:
  bool started_ = false;
  bool shutDown_ = false;
};

}  // namespace tavo::app
