#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <typeindex>

#include "core/stopwatch.h"
#include "devices/base_component.h"
#include "devices/client_socket.h"
#include "devices/input_component_settings.h"
#include "devices/input_failure_log.h"
#include "devices/input_manager.h"
#include "devices/video_input_component.h"
#include "runtime/broadcaster.h"
#include "runtime/executor.h"
#include "runtime/subscription.h"

namespace tavo::devices {

// The common base of the video input components, one per kind of source. While enabled it opens the source of
// its settings through the input registry, subscribes on its own executor, passes each frame through its PTZ
// source modifier to its video stream and the browser preview, and reopens the source after it ended or
// failed. Every open is a new generation; callbacks of an older one are ignored. Opens asked for by a caller
// (an enable, new settings) run on the caller's thread; those of a start and of a reconnect run on the input
// executor, since a silent camera holds an open for its read time-out.
class BaseVideoInputComponent : public BaseComponent, public VideoInputComponent {
 public:
  // `executor` is the component's input executor, on which the subscription runs; when `ownsExecutor` it is a
  // ScheduledThreadPool that uninstall shuts down. `reconnectScheduler` runs the reconnect tasks.
  // `mjpegWorkers`, the general worker pool, encodes the MJPEG feed; none: the reconnect scheduler does.
  BaseVideoInputComponent(InputManager& inputManager, core::Stopwatch& stopwatch,
                          runtime::ScheduledExecutor& reconnectScheduler, ClientSocket& clientSocket,
                          std::shared_ptr<runtime::ScheduledExecutor> executor, bool ownsExecutor,
                          runtime::Executor* mjpegWorkers = nullptr);
  ~BaseVideoInputComponent() override;

  // Component
  ComponentFeedback getFeedback() const override;
  bool isEnabled() const override { return enabled_.load(); }
  void onComponentRemoved(Component&) override {}
  void onComponentUpdated(Component&) override {}
  // Stops reconnects and the subscription and shuts an owned executor down; the feedback and the video stream
  // stay as they are.
  void onUninstall() override;
  // Opens or closes the source when the value changes, and opens it again when it is on with a source that
  // faulted. An enable that turned it on and faults turns it off again, showing why; the fault reaches the caller.
  void setEnabled(bool enabled) override;
  // Stays on through a fault of the source: the user asked for it on, and the next start or enable tries again.
  // Opens in the background and answers at once, showing LOADING, so a start never waits for a camera.
  void restoreEnabled() override;

  // BaseComponent
  void onInstall() override { onSettingsChanged(); }
  // Ends the current subscription and opens the source anew from the current settings. A source that faults
  // leaves the input on, showing why; the fault reaches the caller.
  void onSettingsChanged() override { reopen(false); }

  // VideoInputComponent
  std::shared_ptr<input::FrameSource> getInput() override;
  runtime::Stream<input::VideoFramePtr> getVideoStream() const override { return videoStream_.stream(); }
  input::PTZSourceModifier& getPtzSourceModifier() override { return ptzSourceModifier_; }
  MJPEGStreamer& getMjpegStreamer() override { return mjpegStreamer_; }

  // The exact class of the inputs of this kind, which the registry hands out.
  virtual std::type_index getInputClass() const = 0;
  virtual std::chrono::milliseconds getReconnectAfterCloseDelayMs() const { return std::chrono::milliseconds(100); }
  virtual std::chrono::milliseconds getReconnectAfterErrorDelayMs() const { return std::chrono::milliseconds(5000); }

  // "Failed to open input: <reason>", the reason (openFailureReason) being the cause's message of a processing
  // error with a cause, else the failure's own.
  static ComponentFeedback getOpenFailureFeedback(const std::exception& failure);
  static std::string openFailureReason(const std::exception& failure);

 protected:
  // BaseComponent: records of this kind that carry an input descriptor.
  bool acceptsSettings(const ComponentSettings& settings) const override;
  std::shared_ptr<const InputComponentSettings> inputSettings() const;
  // Whether the source failed and gave no picture since: the routine lines of the next attempt are retries.
  bool retrying() const { return failures_.retrying(); }

 private:
  void open(const InputComponentSettings& settings, std::int64_t generation);
  // Ends the subscription and opens the source when on, on the calling thread. `turnedOn`: this call switched
  // the input on, so a source that cannot start (a fault, not an unreachable camera) switches it off again.
  void reopen(bool turnedOn);
  // Ends the subscription as reopen() does and opens the source on the input executor.
  void reopenInBackground();
  // The first steps of both: the pending reconnect and open called off, the subscription ended, a new
  // generation. Answers it.
  std::int64_t restart();
  // Shows OFF, "Please select an input." or LOADING; false when there is nothing to open.
  bool showOpening(const InputComponentSettings& settings);
  // Opens the source of `generation`. A source that cannot be reached shows why and is retried after the error
  // delay. A fault is shown and, `forCaller`, answered for the caller to pass on; else it is logged.
  std::exception_ptr tryOpen(const InputComponentSettings& settings, std::int64_t generation, bool turnedOn,
                             bool forCaller);
  void showFault(const std::exception& fault, bool turnedOn);
  void acceptFrame(std::int64_t generation, const input::VideoFramePtr& frame);
  void acceptFailure(std::int64_t generation, std::exception_ptr failure);
  void acceptCompletion(std::int64_t generation);
  void scheduleReconnect(std::chrono::milliseconds delay, std::int64_t generation);
  void cancelReconnect();
  void cancelOpening();
  void unsubscribe();
  void shutdownOwnedExecutor(const std::string& name);
  // Keeps the subscription of `generation`, or cancels it at once when a newer generation began meanwhile.
  void keepSubscription(std::int64_t generation, std::shared_ptr<runtime::SubscriptionState> subscription);
  void setFeedback(ComponentState state, std::string message);
  bool isCurrent(std::int64_t generation) const { return enabled_.load() && generation_.load() == generation; }
  std::weak_ptr<BaseVideoInputComponent> weakSelf();

  InputManager& inputManager_;
  core::Stopwatch& stopwatch_;
  runtime::ScheduledExecutor& reconnectScheduler_;
  ClientSocket& clientSocket_;
  const std::shared_ptr<runtime::ScheduledExecutor> executor_;
  const bool ownsExecutor_;
  std::atomic<bool> executorShutDown_{false};
  input::PTZSourceModifier ptzSourceModifier_;
  runtime::Broadcaster<input::VideoFramePtr> videoStream_;
  MJPEGStreamer mjpegStreamer_;

  // What the user asked for; `faulted_`: on, but the source could not start and no reconnect is due.
  std::atomic<bool> enabled_{false};
  std::atomic<bool> faulted_{false};
  std::atomic<std::int64_t> generation_{0};
  // The generation that delivered the last picture; a stream that ends before one is a failure.
  std::atomic<std::int64_t> pictureGeneration_{-1};

  mutable std::mutex feedbackMutex_;
  ComponentFeedback feedback_{ComponentState::OFF, ""};
  InputFailureLog failures_;

  std::mutex subscriptionMutex_;
  std::shared_ptr<runtime::SubscriptionState> subscription_;

  std::mutex lock_;  // the component's lock: reconnectFuture_, opening_ and the checks of scheduleReconnect
  std::shared_ptr<runtime::TaskHandle> reconnectFuture_;
  // Stops the background open under way, whose waits (a silent camera) honour it.
  std::shared_ptr<std::stop_source> opening_;
};

}  // namespace tavo::devices
