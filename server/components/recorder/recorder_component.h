#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "components/device_core.h"
#include "components/recorder_component_settings.h"
#include "devices/base_component.h"
#include "devices/component_factory.h"
#include "devices/controller_component.h"
#include "devices/followed_components.h"
#include "devices/tracker_component.h"
#include "devices/video_input_component.h"
#include "recording/device_recorder.h"
#include "runtime/executor.h"

namespace tavo::components {

using devices::ControllerComponent;
using devices::FollowedComponents;
using devices::HorseTrackerRole;
using devices::PersonTrackerRole;
using devices::SettingsComponent;
using devices::VideoInputComponent;

// Records what its device sees, for reviewing the tracking: while enabled and the device has a video input, a
// DeviceRecorder writes the settings' file and its ".persons.avi" sibling in the working folder. The device
// tells it about its input, trackers and controller; the recording follows a new input and draws the trackers
// and the camera known at each change.
class RecorderComponent final : public SettingsComponent<RecorderComponentSettingsRecord> {
 public:
  struct Services {
    runtime::ScheduledExecutor& scheduler;  // where the recordings write
    const core::Stopwatch& clock;           // what their frame slots follow
  };

  explicit RecorderComponent(Services services);
  ~RecorderComponent() override;

  static std::shared_ptr<const RecorderComponentSettingsRecord> defaults();
  // The recording file a name stands for: a relative path ending in ".avi" without a ".." part. Throws
  // std::invalid_argument for anything else, since the name comes from outside and the file is replaced.
  static std::filesystem::path recordingFile(const std::string& fileName);

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::RECORDER; }
  bool isEnabled() const override { return enabled_.load(); }
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  void onUninstall() override { disable(); }
  void setEnabled(bool enabled) override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }
  void onInstall() override {}
  void onSettingsChanged() override { update(); }

  // Applies the current state: starts, moves or stops the recording and hands it the device's trackers and
  // camera. Throws when the recording cannot be created; the feedback then shows ERROR.
  void update();
  // Stops the recording.
  void disable();

 private:
  Services services_;
  std::atomic<bool> enabled_{false};

  FollowedComponents<VideoInputComponent, PersonTrackerRole, HorseTrackerRole, ControllerComponent> followed_;

  mutable std::mutex mutex_;  // guards the fields below
  std::unique_ptr<recording::DeviceRecorder> recorder_;
  const VideoInputComponent* followedInput_ = nullptr;  // whose frames the recording takes
};

// Registers the recorder kind and the reader of its settings.
void registerRecorderComponent(ComponentFactory& factory, const RecorderComponent::Services& services);

}  // namespace tavo::components
