/*
 * Opens the audio input, turns its blocks into frames and levels, and keeps the feedback in step.
 * Enabling, disabling and changed settings all go through onSettingsChanged, which cancels the old
 * subscription, opens the input on the caller's thread and hands the blocking subscribe to the
 * executor. Blocks then reach acceptData on the delivering thread, while a failure or an end only
 * changes the feedback. Both threads share feedback_ and subscription_ under mutex_, which is
 * released before a subscription is cancelled.
 */
#include "components/inputs/audio/audio_input_component.h"

#include <cmath>

#include "components/device_core.h"
#include "core/error_text.h"
#include "devices/device.h"
#include "devices/devices_logger.h"
#include "devices/input_executor_utils.h"
#include "input/input_errors.h"
#include "input/source_tasks.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::devicesLogger;
using devices::InputExecutorUtils;
using devices::InputManager;

// Without a scheduler the executor doubles as one. The fallback reads the member executor_, since
// the parameter has been moved from by then; this relies on executor_ being declared before
// scheduler_ in the class.
AudioInputComponent::AudioInputComponent(InputManager& inputManager, live::StateStreamingService& stateStreamingService,
                                         core::Stopwatch& stopwatch,
                                         std::shared_ptr<runtime::ScheduledExecutor> executor, bool ownsExecutor,
                                         std::shared_ptr<runtime::ScheduledExecutor> scheduler)
    : inputManager_(inputManager),
      stateStreamingService_(stateStreamingService),
      stopwatch_(stopwatch),
      executor_(std::move(executor)),
      ownsExecutor_(ownsExecutor),
      scheduler_(scheduler ? std::move(scheduler) : executor_) {
  if (!executor_) throw std::invalid_argument("An audio input component needs an executor");
}

ComponentFeedback AudioInputComponent::getFeedback() const {
  std::lock_guard lock(mutex_);
  return feedback_;
}

// Only stores the feedback. The caller follows up with onStateChanged when listeners are to hear
// of it.
void AudioInputComponent::setFeedback(ComponentState state, std::string message) {
  std::lock_guard lock(mutex_);
  feedback_ = ComponentFeedback{state, std::move(message)};
}

void AudioInputComponent::setEnabled(bool enabled) {
  // Stored first, because onSettingsChanged reads the flag. Enabling an enabled component
  // therefore reopens its capture.
  enabled_.store(enabled);
  onSettingsChanged();
}

void AudioInputComponent::cancelSubscription() {
  std::shared_ptr<runtime::SubscriptionState> subscription;
  {
    std::lock_guard lock(mutex_);
    subscription = subscription_;
  }
  // Outside the lock: a delivery under way finishes first, and it may take the lock.
  if (subscription) subscription->cancel();
}

void AudioInputComponent::onSettingsChanged() {
  cancelSubscription();
  auto current = settings();
  devicesLogger().info("Audio input settings changed: %s", current->toString().c_str());
  if (!enabled_.load()) {
    // Switching off closes the current run of failures, so a later failure starts a new count.
    failures_.recovered();
    setFeedback(ComponentState::OFF, "");
  } else if (!current->getDescriptor()) {
    setFeedback(ComponentState::ERROR, "Please select an input.");
  } else {
    // Announced separately, so listeners see LOADING before the outcome of opening, which is
    // announced at the end.
    setFeedback(ComponentState::LOADING, "");
    onStateChanged();
    try {
      auto input = inputManager_.getInput<audio::AudioInput>(*current->getDescriptor(), failures_.retrying());
      // Thrown as an InputIOError so that it is counted and shown like any other failure to open,
      // without reaching the caller.
      if (!input) throw input::InputIOError("The audio source connected no audio input");
      input->setRetrying(failures_.retrying());
      auto stream = input->getStream(stopwatch_, scheduler_);
      // The callbacks hold the component weakly: a running capture does not keep it alive, and
      // deliveries after its end are ignored.
      std::weak_ptr<BaseComponent> weak = weak_from_this();
      auto self = [weak] { return std::static_pointer_cast<AudioInputComponent>(weak.lock()); };
      runtime::Observer<audio::AudioBlock> observer;
      observer.onNext = [self](const audio::AudioBlock& block) {
        auto component = self();
        if (!component) return;
        try {
          component->acceptData(block);
        } catch (...) {
          // Ends the subscription like a failure of the capture.
          component->acceptFailure(std::current_exception());
          throw;
        }
      };
      observer.onError = [self](std::exception_ptr failure) {
        if (auto component = self()) component->acceptFailure(std::move(failure));
      };
      observer.onComplete = [self] {
        if (auto component = self()) component->acceptEnd();
      };
      auto subscription = std::make_shared<runtime::SubscriptionState>();
      {
        // Stored before the task is handed on, so cancelSubscription finds it even while the task
        // still waits for a thread.
        std::lock_guard lock(mutex_);
        subscription_ = subscription;
      }
      auto subscribe = [stream, subscription, observer] { stream.subscribeWith(subscription, observer); };
      // RUNNING before the subscription is handed on: a capture that fails at once on the executor must not have
      // its ERROR overwritten by this thread.
      setFeedback(ComponentState::RUNNING, "");
      // The capture blocks the thread that subscribes, so it never runs on the caller's. A stopped executor
      // still lets the capture see its end here.
      input::executeOrElse(*executor_, subscribe, subscribe);
    } catch (const input::InputIOError& error) {
      failures_.openFailed(getDevice().get(), error.what());
      setFeedback(ComponentState::ERROR, std::string("Failed to open input: ") + error.what());
    } catch (const std::exception& error) {
      // A fault reaches the caller; the feedback says why instead of staying at LOADING.
      setFeedback(ComponentState::ERROR, std::string("Failed to open input: ") + error.what());
      // The rethrow skips the announcement at the end of the method, so it is made here.
      onStateChanged();
      throw;
    }
  }
  onStateChanged();
}

void AudioInputComponent::acceptData(const audio::AudioBlock& block) {
  auto current = settings();
  const auto channel = current->channel();
  if (const auto& descriptor = current->getDescriptor()) {
    // A block holds one sample buffer per channel, so its size is the channel count and not the
    // number of samples.
    if (static_cast<std::int64_t>(block.size()) != descriptor->channels()) {
      devicesLogger().warn("Warning: input buffers (size %zu but expected size %d", block.size(),
                           descriptor->channels());
      // Only this block is dropped. The subscription stays, and the next block is checked again.
      setFeedback(ComponentState::ERROR, "Audio device changed. Please reconnect.");
      onStateChanged();
      return;
    }
    // A negative channel is as unavailable as one beyond the device's.
    if (channel < 0 || static_cast<std::int64_t>(block.size()) <= channel) {
      setFeedback(ComponentState::ERROR, "Channel " + std::to_string(channel) + " not available");
      onStateChanged();
      return;
    }
  }
  // Keeps the index in range when there is no descriptor and the checks above were skipped.
  if (channel < 0 || static_cast<std::size_t>(channel) >= block.size()) return;
  const auto& samples = block[static_cast<std::size_t>(channel)];
  const double level = input::rootMeanSquare(*samples);
  // Reached only by a block that passed the checks: RUNNING alone proves nothing, as the capture
  // may still fail on the executor.
  failures_.recovered();
  audioStream_.publish(input::AudioFrame(samples, stopwatch_.nanoTime(), level));
  // The level in decibels relative to an RMS of 1.0: 0.25 gives about -12.04.
  stateStreamingService_.sendState(live::AudioLevelStateDto{requireDevice()->getId(), 20.0 * std::log10(level)});
}

// Serves both errors of the stream and exceptions thrown by acceptData.
void AudioInputComponent::acceptFailure(std::exception_ptr failure) {
  auto message = core::errorMessage(failure, "null");
  failures_.streamFailed(getDevice().get(), message);
  setFeedback(ComponentState::ERROR, "An error occurred: " + message);
  onStateChanged();
}

void AudioInputComponent::acceptEnd() {
  // An end counts as an error because the component is still enabled; the failure log is not
  // touched.
  setFeedback(ComponentState::ERROR, "Input stream ended");
  onStateChanged();
}

void AudioInputComponent::onUninstall() {
  // Comes before the shutdown, since the capture blocks one of the pool's threads.
  cancelSubscription();
  enabled_.store(false);
  failures_.recovered();
  // An executor that is not owned keeps running. The exchange lets a repeated call skip the
  // shutdown.
  if (!ownsExecutor_ || executorShutDown_.exchange(true)) return;
  if (auto* pool = dynamic_cast<runtime::ScheduledThreadPool*>(executor_.get())) {
    InputExecutorUtils::shutdownGracefully(*pool, "AudioInputComponent-input");
  }
}

}  // namespace tavo::components
