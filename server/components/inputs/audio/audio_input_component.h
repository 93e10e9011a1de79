#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_input.h"
#include "components/device_core.h"
#include "components/inputs/audio/audio_input_component_settings.h"
#include "core/stopwatch.h"
#include "devices/base_component.h"
#include "devices/component_roles.h"
#include "devices/input_failure_log.h"
#include "devices/input_manager.h"
#include "input/audio_frame.h"
#include "live/state_streaming_service.h"
#include "runtime/broadcaster.h"
#include "runtime/executor.h"

namespace tavo::components {

using devices::InputComponent;
using devices::InputManager;
using devices::SettingsComponent;

// Gives a device sound instead of pictures: captures one channel of a PortAudio device, shared through the input
// registry with the audio WebSocket, and turns every block into an AudioFrame with its time and RMS level for the
// device's audio analyser, and into an "audioLevel" live message. It never reconnects by itself: an ended or
// failed capture stays in the feedback until the settings change or the component is enabled again.
class AudioInputComponent final : public SettingsComponent<AudioInputComponentSettings>, public InputComponent {
 public:
  // `executor` runs the subscription, and with it the blocking capture; when `ownsExecutor` it is a
  // ScheduledThreadPool that uninstall shuts down. `scheduler` runs the shared capture's grace timer: the
  // executor's threads may all be held by captures.
  AudioInputComponent(InputManager& inputManager, live::StateStreamingService& stateStreamingService,
                      core::Stopwatch& stopwatch, std::shared_ptr<runtime::ScheduledExecutor> executor,
                      bool ownsExecutor, std::shared_ptr<runtime::ScheduledExecutor> scheduler);

  // Frames of the chosen channel as they are captured; a later subscriber gets only later frames. Never ends.
  runtime::Stream<input::AudioFrame> getAudioStream() const { return audioStream_.stream(); }

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::INPUT_AUDIO; }
  bool isEnabled() const override { return enabled_.load(); }
  void onComponentRemoved(Component&) override {}
  void onComponentUpdated(Component&) override {}
  // Ends the capture subscription and shuts an owned executor down; the feedback stays, nothing is announced.
  void onUninstall() override;
  void setEnabled(bool enabled) override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return AudioInputComponentSettings::defaults(); }
  void onInstall() override { onSettingsChanged(); }
  // Ends the running subscription and, when enabled with a device, subscribes anew. Caller's thread.
  void onSettingsChanged() override;

 private:
  // On the thread that delivers the capture (one of the executor's).
  void acceptData(const audio::AudioBlock& block);
  void acceptFailure(std::exception_ptr failure);
  void acceptEnd();
  void setFeedback(ComponentState state, std::string message);
  void cancelSubscription();

  InputManager& inputManager_;
  live::StateStreamingService& stateStreamingService_;
  core::Stopwatch& stopwatch_;
  const std::shared_ptr<runtime::ScheduledExecutor> executor_;
  const bool ownsExecutor_;
  const std::shared_ptr<runtime::ScheduledExecutor> scheduler_;
  runtime::Broadcaster<input::AudioFrame> audioStream_;

  // Written on the caller's thread, read on the delivering one.
  std::atomic<bool> enabled_{false};
  std::atomic<bool> executorShutDown_{false};
  mutable std::mutex mutex_;  // feedback_ and subscription_
  ComponentFeedback feedback_{ComponentState::OFF, ""};
  std::shared_ptr<runtime::SubscriptionState> subscription_;
  devices::InputFailureLog failures_;
};

}  // namespace tavo::components
