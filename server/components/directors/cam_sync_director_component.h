#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "components/device_core.h"
#include "components/directors/director_settings_records.h"
#include "core/shared_slot.h"
#include "core/stopwatch.h"
#include "devices/base_component.h"
#include "devices/component_factory.h"
#include "devices/component_listeners.h"
#include "devices/device_manager.h"
#include "devices/director_component.h"
#include "director/camsync/cam_sync_director.h"
#include "runtime/executor.h"
#include "runtime/serial_executor.h"

namespace tavo::components {

using devices::ComponentDependencyListener;
using devices::DeviceDeleteListener;
using devices::DeviceManager;
using devices::DirectorComponent;
using devices::SettingsComponent;

// Camera synchronisation of a device: its camera (the follower) frames the persons that another device (the
// parent) tracks with its own camera. The director exists while the component is enabled and the parent's
// camera, the parent's running person tracker and this device's camera all exist; every change of one of them,
// of the settings or of the enable rebuilds it. The parent is watched through the device registry, and forgotten
// when it is deleted. Rebuilds and registration changes run on the component's sequence, one at a time; getters
// on other threads read what the last one published.
class CamSyncDirectorComponent final : public SettingsComponent<CamSyncDirectorComponentSettingsRecord>,
                                       public DirectorComponent,
                                       public DeviceDeleteListener,
                                       public ComponentDependencyListener {
 public:
  struct Services {
    DeviceManager& deviceManager;
    core::Stopwatch& stopwatch;
    runtime::ScheduledExecutor& scheduler;
    runtime::Executor& workerExecutor;
  };

  explicit CamSyncDirectorComponent(Services services) : services_(services) {}
  ~CamSyncDirectorComponent() override;

  static std::shared_ptr<const CamSyncDirectorComponentSettingsRecord> defaults();

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::DIRECTOR_CAM_SYNC; }
  bool isEnabled() const override { return enabled_.load(); }
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  void onUninstall() override;
  void setEnabled(bool enabled) override;

  // DirectorComponent
  bool isTracking() const override;
  void pauseForAction(ptz::Completion action) override;
  // DeviceDeleteListener
  void onDeviceDeleted(std::int64_t deviceId) override;
  // ComponentDependencyListener
  void onDependencyComponentChanged(std::int64_t deviceId, Component& component) override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }
  void onInstall() override;
  void onSettingsChanged() override;

  std::shared_ptr<director::camsync::CamSyncDirector> camSyncDirector() const;
  std::optional<std::int64_t> registeredParentDeviceId() const;

 private:
  // A copy: the settings object may be replaced (and freed) by another thread while a caller still reads it.
  director::CamSyncDirectorComponentSettings record() const { return settings()->record(); }
  std::optional<std::int64_t> parentId() const;
  std::shared_ptr<ptz::StatefulPTZController> statefulController(std::int64_t deviceId) const;
  std::shared_ptr<tracking::PersonTracker> personTracker(std::int64_t deviceId) const;
  std::optional<ComponentFeedback> checkErrorState() const;
  // What the getters see: the result of the last build, replaced whole.
  struct Built {
    std::shared_ptr<director::camsync::CamSyncDirector> director;
    std::optional<std::int64_t> registeredParentDeviceId;
  };

  // Runs `step` on builds_, then publishes and announces.
  void onBuilds(void (CamSyncDirectorComponent::*step)(), bool announce);
  void rebuild();
  void registerAndRebuild();
  void uninstallOnSequence();
  void recreateDirector();
  void syncParentDependencyRegistration();
  void unregisterParentDependencies();
  void publish();
  std::shared_ptr<const Built> built() const { return built_.load(); }
  static bool isDependency(Component& component);

  Services services_;
  std::atomic<bool> enabled_{false};

  core::SharedSlot<std::shared_ptr<const Built>> built_{std::make_shared<const Built>()};
  // Touched on builds_ only.
  std::shared_ptr<director::camsync::CamSyncDirector> director_;
  std::optional<std::int64_t> registeredParentDeviceId_;

  runtime::InlineExecutor inline_;
  runtime::SerialExecutor builds_{inline_};  // one build at a time, in order; last: it goes first
};

// Registers the camera-sync director kind and the reader of its settings.
void registerCamSyncDirectorComponent(ComponentFactory& factory, const CamSyncDirectorComponent::Services& services);

}  // namespace tavo::components
