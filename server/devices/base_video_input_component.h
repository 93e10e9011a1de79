#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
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
// failed. Every open is a new generation; callbacks of an older one are ignored. Every open runs on the input
// executor, since a silent camera holds it for its read time-out: a caller (an enable, new settings) only hears
// of what needs no source (requireOpenable), and a switch-off, new settings, a removal or the server's stop ends
// the wait at once. A stream that ends or fails within kLastingStream of its first picture counts as a failure
// that comes back, so the source is not opened again and again at once, and its feedback does not flip.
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
  // faulted. An enable that turned it on and whose descriptor can open nothing (requireOpenable) turns it off
  // again, showing why; that fault reaches the caller. The source opens in the background, showing LOADING.
  void setEnabled(bool enabled) override;
  // Stays on through a fault of the source: the user asked for it on, and the next start or enable tries again.
  // Opens in the background and answers at once, showing LOADING, so a start never waits for a camera.
  void restoreEnabled() override;

  // BaseComponent
  void onInstall() override { onSettingsChanged(); }
  // Ends the current subscription and opens the source anew from the current settings, in the background. A
  // descriptor that can open nothing leaves the input on, showing why; that fault reaches the caller.
  void onSettingsChanged() override { reopen(false, true); }

  // VideoInputComponent
  std::shared_ptr<input::FrameSource> getInput() override;
  runtime::Stream<input::VideoFramePtr> getVideoStream() const override { return videoStream_.stream(); }
  input::PTZSourceModifier& getPtzSourceModifier() override { return ptzSourceModifier_; }
  MJPEGStreamer& getMjpegStreamer() override { return mjpegStreamer_; }

  // The exact class of the inputs of this kind, which the registry hands out.
  virtual std::type_index getInputClass() const = 0;
  virtual std::chrono::milliseconds getReconnectAfterCloseDelayMs() const { return std::chrono::milliseconds(100); }
  virtual std::chrono::milliseconds getReconnectAfterErrorDelayMs() const { return std::chrono::milliseconds(5000); }

  // A stream that gave pictures this long counts as running; one that ends or fails sooner is the same failure
  // coming back, and the source is then reopened after the close delay kQuickRetries times, then at the error
  // pace.
  static constexpr std::chrono::seconds kLastingStream{10};
  static constexpr int kQuickRetries = 3;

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
  // The feedback of a stream that ended soon after `pictures` pictures: "The source closes its stream after each
  // picture" or "... after N pictures"; kinds add what to do.
  virtual std::string describeShortStream(int pictures) const;

 private:
  void open(const InputComponentSettings& settings, std::int64_t generation);
  // Ends the subscription and, when on, opens the source in the background. `forCaller`: the descriptor is
  // checked first and its fault thrown; `turnedOn`: this call switched the input on, and such a fault switches
  // it off again.
  void reopen(bool turnedOn, bool forCaller);
  // The first steps: the pending reconnect and open called off, the subscription ended, a new generation.
  // Answers it.
  std::int64_t restart();
  // Shows OFF, "Please select an input." or LOADING; false when there is nothing to open.
  bool showOpening(const InputComponentSettings& settings);
  // Runs tryOpen for `generation` on the input executor, under a stop token of its own and the server's.
  void openInBackground(std::int64_t generation);
  // Opens the source of `generation`. A source that cannot be reached shows why (announced) and is retried after
  // the error delay; a fault is shown and logged, and waits for the next enable. An open called off shows nothing.
  void tryOpen(const InputComponentSettings& settings, std::int64_t generation);
  // Shows ERROR with the text `logged` answers (it logs the failure) while `generation` is current, under the
  // feedback's lock, so that a switch-off in between is never followed by this failure. `shortStream`: the
  // failure is a stream's that ended soon after its first picture. False when no longer current.
  bool reportFailure(std::int64_t generation, bool shortStream, const std::function<std::string()>& logged);
  void showFault(const std::exception& fault, bool turnedOn);
  // RUNNING, announced when it changes; `recovered`: the failure is over and the source told it is no longer
  // retried.
  void showRunning(std::int64_t generation, bool recovered);
  // Whether `generation` gave its first picture kLastingStream ago or longer.
  bool lasted(std::int64_t generation) const;
  void acceptFrame(std::int64_t generation, const input::VideoFramePtr& frame);
  void acceptFailure(std::int64_t generation, std::exception_ptr failure);
  void acceptCompletion(std::int64_t generation);
  void scheduleReconnect(std::chrono::milliseconds delay, std::int64_t generation);
  void cancelReconnect();
  void cancelOpening();
  void unsubscribe();
  void shutdownOwnedExecutor(const std::string& name);
  // Keeps the subscription of `generation` and its source, or cancels it at once when a newer generation began
  // meanwhile.
  void keepSubscription(std::int64_t generation, std::shared_ptr<runtime::SubscriptionState> subscription,
                        const std::shared_ptr<input::FrameSource>& source);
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
  // The generation that delivered the last picture, how many it delivered and when the first came (stopwatch
  // nanoseconds); a stream that ends before one is a failure. Written by the thread that delivers its frames.
  std::atomic<std::int64_t> pictureGeneration_{-1};
  std::atomic<int> pictures_{0};
  std::atomic<std::int64_t> firstPictureAt_{0};

  mutable std::mutex feedbackMutex_;  // feedback_, and the failure log's switch-offs
  ComponentFeedback feedback_{ComponentState::OFF, ""};
  InputFailureLog failures_;
  // The failure that lasts is of streams that end soon after their first picture.
  std::atomic<bool> shortStreams_{false};

  std::mutex subscriptionMutex_;  // subscription_ and source_
  std::shared_ptr<runtime::SubscriptionState> subscription_;
  std::weak_ptr<input::FrameSource> source_;

  std::mutex lock_;  // the component's lock: reconnectFuture_, opening_ and the checks of scheduleReconnect
  std::shared_ptr<runtime::TaskHandle> reconnectFuture_;
  // Stops the background open under way, whose waits (a silent camera) honour it.
  std::shared_ptr<std::stop_source> opening_;
};

}  // namespace tavo::devices
