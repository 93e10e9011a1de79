#include "devices/base_video_input_component.h"

#include <stdexcept>
#include <string>

#include "core/interruption.h"
#include "core/logging.h"
#include "devices/device.h"
#include "devices/devices_logger.h"
#include "devices/input_executor_utils.h"
#include "input/input_errors.h"
#include "input/source_tasks.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::devices {

namespace {

std::string messageOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "null";
  }
}

}  // namespace

BaseVideoInputComponent::BaseVideoInputComponent(InputManager& inputManager, core::Stopwatch& stopwatch,
                                                 runtime::ScheduledExecutor& reconnectScheduler,
                                                 ClientSocket& clientSocket,
                                                 std::shared_ptr<runtime::ScheduledExecutor> executor,
                                                 bool ownsExecutor, runtime::Executor* mjpegWorkers)
    : inputManager_(inputManager),
      stopwatch_(stopwatch),
      reconnectScheduler_(reconnectScheduler),
      clientSocket_(clientSocket),
      executor_(std::move(executor)),
      ownsExecutor_(ownsExecutor),
      mjpegStreamer_(stopwatch, videoStream_.stream(), mjpegWorkers ? *mjpegWorkers : reconnectScheduler,
                     reconnectScheduler) {
  if (!executor_) throw std::invalid_argument("An input component needs an executor");
}

BaseVideoInputComponent::~BaseVideoInputComponent() {
  // A component dropped without uninstall still lets go of its source and its threads.
  enabled_.store(false);
  cancelOpening();
  unsubscribe();
  shutdownOwnedExecutor("");  // the kind is gone here; the pool's name stands in
}

ComponentFeedback BaseVideoInputComponent::getFeedback() const {
  std::lock_guard lock(feedbackMutex_);
  return feedback_;
}

void BaseVideoInputComponent::setFeedback(ComponentState state, std::string message) {
  std::lock_guard lock(feedbackMutex_);
  feedback_ = ComponentFeedback{state, std::move(message)};
}

bool BaseVideoInputComponent::acceptsSettings(const ComponentSettings& settings) const {
  return settings.typeName() == settingsRecordName(getId()) &&
         dynamic_cast<const InputComponentSettings*>(&settings) != nullptr;
}

std::shared_ptr<const InputComponentSettings> BaseVideoInputComponent::inputSettings() const {
  auto settings = std::dynamic_pointer_cast<const InputComponentSettings>(getSettings());
  if (!settings) throw std::logic_error(std::string(componentClassName(getId())) + " holds no input settings");
  return settings;
}

std::weak_ptr<BaseVideoInputComponent> BaseVideoInputComponent::weakSelf() {
  auto self = std::static_pointer_cast<BaseVideoInputComponent>(shared_from_this());
  return self;
}

void BaseVideoInputComponent::setEnabled(bool enabled) {
  bool wasEnabled = enabled_.exchange(enabled);
  if (wasEnabled == enabled) {
    // An enable that failed left its reason; disabling clears it.
    if (!enabled && getFeedback().state != ComponentState::OFF) {
      setFeedback(ComponentState::OFF, "");
      onStateChanged();
    }
    // On with a source that never started: the enable tries again instead of answering as if it ran.
    if (!enabled || !faulted_.load()) return;
  }
  reopen(enabled && !wasEnabled);
}

void BaseVideoInputComponent::restoreEnabled() {
  if (enabled_.exchange(true) && !faulted_.load()) return;
  reopenInBackground();
}

void BaseVideoInputComponent::showFault(const std::exception& fault, bool turnedOn) {
  // Switched on by this very call, it goes back to off: the refused enable changes nothing. Already on, it
  // stays on, so the recovery record keeps what the user asked for.
  if (turnedOn) {
    enabled_.store(false);
  } else {
    faulted_.store(true);
  }
  auto feedback = getOpenFailureFeedback(fault);
  setFeedback(feedback.state, feedback.message.value_or(""));
  onStateChanged();
}

std::int64_t BaseVideoInputComponent::restart() {
  cancelReconnect();
  cancelOpening();
  unsubscribe();
  faulted_.store(false);
  return generation_.load();
}

bool BaseVideoInputComponent::showOpening(const InputComponentSettings& settings) {
  if (!enabled_.load()) {
    failures_.recovered();
    setFeedback(ComponentState::OFF, "");
    // A disabled input holds no thread.
    if (auto* onDemand = ownsExecutor_ ? dynamic_cast<OnDemandInputExecutor*>(executor_.get()) : nullptr) {
      onDemand->release(std::string(componentClassName(getId())) + "-input");
    }
    return false;
  }
  if (!settings.descriptor()) {
    setFeedback(ComponentState::ERROR, "Please select an input.");
    return false;
  }
  if (getFeedback().state == ComponentState::OFF) {
    setFeedback(ComponentState::LOADING, "");
    onStateChanged();
  }
  return true;
}

std::exception_ptr BaseVideoInputComponent::tryOpen(const InputComponentSettings& settings, std::int64_t generation,
                                                    bool turnedOn, bool forCaller) {
  try {
    open(settings, generation);
  } catch (const std::exception& e) {
    // Called off meanwhile (disabled, new settings, uninstalled): what the old attempt met is no news.
    if (generation_.load() != generation) return nullptr;
    // Only a source that cannot be reached is retried; anything else is a fault for the caller.
    bool unreachable = dynamic_cast<const input::InputIOError*>(&e) != nullptr ||
                       dynamic_cast<const input::InputProcessingError*>(&e) != nullptr;
    if (!unreachable) {
      showFault(e, turnedOn);
      if (forCaller) return std::current_exception();
      // No caller hears of it: it stays in the feedback and the log, and the next enable tries again.
      failures_.openFailed(getDevice().get(), openFailureReason(e));
      return nullptr;
    }
    failures_.openFailed(getDevice().get(), openFailureReason(e));
    setFeedback(ComponentState::ERROR, "Failed to open input: " + openFailureReason(e));
    scheduleReconnect(getReconnectAfterErrorDelayMs(), generation);
  }
  return nullptr;
}

void BaseVideoInputComponent::reopen(bool turnedOn) {
  auto generation = restart();
  auto settings = inputSettings();
  if (showOpening(*settings)) {
    if (auto fault = tryOpen(*settings, generation, turnedOn, true)) std::rethrow_exception(fault);
  }
  onStateChanged();
}

void BaseVideoInputComponent::reopenInBackground() {
  auto generation = restart();
  if (!showOpening(*inputSettings())) {
    onStateChanged();
    return;
  }
  auto stop = std::make_shared<std::stop_source>();
  {
    std::lock_guard lock(lock_);
    opening_ = stop;
  }
  std::weak_ptr<BaseVideoInputComponent> weak = weakSelf();
  auto task = [weak, generation, stop] {
    auto self = weak.lock();
    if (!self || !self->isCurrent(generation) || stop->stop_requested()) return;
    {
      core::ScopedStopToken scope(stop->get_token());
      self->tryOpen(*self->inputSettings(), generation, false, false);
    }
    if (self->isCurrent(generation)) self->onStateChanged();
  };
  // An executor that takes no more tasks belongs to an input on its way out: nothing to open.
  input::executeOrElse(*executor_, std::move(task), [] {});
}

std::shared_ptr<input::FrameSource> BaseVideoInputComponent::getInput() {
  const auto* descriptor = inputSettings()->descriptor();
  if (!descriptor) return nullptr;
  auto source = std::dynamic_pointer_cast<input::FrameSource>(
      inputManager_.getInput(*descriptor, getInputClass(), failures_.retrying()));
  if (!source) throw std::logic_error(descriptor->toString() + " is no video source");
  return source;
}

void BaseVideoInputComponent::open(const InputComponentSettings& settings, std::int64_t generation) {
  auto source = getInput();
  if (!source) return;
  source->setRetrying(failures_.retrying());
  auto stream = source->getStream(stopwatch_, executor_, settings.crop());
  std::weak_ptr<BaseVideoInputComponent> weak = weakSelf();
  runtime::Observer<input::VideoFramePtr> observer;
  observer.onNext = [weak, generation](const input::VideoFramePtr& frame) {
    if (auto self = weak.lock()) self->acceptFrame(generation, frame);
  };
  observer.onError = [weak, generation](std::exception_ptr failure) {
    if (auto self = weak.lock()) self->acceptFailure(generation, std::move(failure));
  };
  observer.onComplete = [weak, generation] {
    if (auto self = weak.lock()) self->acceptCompletion(generation);
  };
  auto subscription = std::make_shared<runtime::SubscriptionState>();
  auto subscribe = [stream, subscription, observer] { stream.subscribeWith(subscription, observer); };
  // A subscription that the executor cannot run any more still happens, here or where it was dropped: the
  // source it started then sees its end and lets go of what it opened.
  input::executeOrElse(*executor_, subscribe, subscribe);
  keepSubscription(generation, std::move(subscription));
}

void BaseVideoInputComponent::keepSubscription(std::int64_t generation,
                                               std::shared_ptr<runtime::SubscriptionState> subscription) {
  {
    std::lock_guard lock(subscriptionMutex_);
    if (generation_.load() == generation) {
      subscription_ = std::move(subscription);
      return;
    }
  }
  subscription->cancel();
}

void BaseVideoInputComponent::unsubscribe() {
  generation_.fetch_add(1);
  std::shared_ptr<runtime::SubscriptionState> subscription;
  {
    std::lock_guard lock(subscriptionMutex_);
    subscription = std::move(subscription_);
  }
  if (subscription) subscription->cancel();
}

void BaseVideoInputComponent::acceptFrame(std::int64_t generation, const input::VideoFramePtr& frame) {
  if (!isCurrent(generation)) return;
  pictureGeneration_.store(generation);
  if (getFeedback().state != ComponentState::RUNNING) {
    failures_.recovered();
    setFeedback(ComponentState::RUNNING, "");
    onStateChanged();
  }
  auto modified = ptzSourceModifier_.modify(frame);
  videoStream_.publish(modified);
  try {
    clientSocket_.broadcastPreviewFrame(requireDevice()->getId(), modified);
  } catch (const std::exception& e) {
    devicesLogger().debug("Failed to enqueue preview frame: %s", e.what());
  }
}

void BaseVideoInputComponent::acceptCompletion(std::int64_t generation) {
  if (!isCurrent(generation)) return;
  // A source that ends before its first picture would end so again at once: it is retried at the error pace.
  if (pictureGeneration_.load() != generation) {
    acceptFailure(generation, std::make_exception_ptr(input::InputIOError(std::string(input::kSentNoPicture))));
    return;
  }
  setFeedback(ComponentState::ERROR, "Input stream ended");
  onStateChanged();
  scheduleReconnect(getReconnectAfterCloseDelayMs(), generation);
}

void BaseVideoInputComponent::acceptFailure(std::int64_t generation, std::exception_ptr failure) {
  if (!isCurrent(generation)) return;
  auto message = messageOf(std::move(failure));
  failures_.streamFailed(getDevice().get(), message);
  setFeedback(ComponentState::ERROR, "An error occurred: " + message);
  onStateChanged();
  scheduleReconnect(getReconnectAfterErrorDelayMs(), generation);
}

void BaseVideoInputComponent::scheduleReconnect(std::chrono::milliseconds delay, std::int64_t generation) {
  std::weak_ptr<BaseVideoInputComponent> weak = weakSelf();
  std::shared_ptr<runtime::TaskHandle> previous;
  {
    std::lock_guard lock(lock_);
    if (!isCurrent(generation)) return;
    previous = std::exchange(reconnectFuture_, nullptr);
    if (previous) previous->cancel(false);
    reconnectFuture_ = reconnectScheduler_.schedule(
        [weak, generation] {
          auto self = weak.lock();
          if (!self) return;
          {
            std::lock_guard lock(self->lock_);
            self->reconnectFuture_ = nullptr;
          }
          // On the input executor: the shared scheduler's threads never wait on a camera.
          if (self->isCurrent(generation)) self->reopenInBackground();
        },
        delay);
  }
}

void BaseVideoInputComponent::cancelReconnect() {
  std::lock_guard lock(lock_);
  if (reconnectFuture_) reconnectFuture_->cancel(false);
  reconnectFuture_ = nullptr;
}

void BaseVideoInputComponent::cancelOpening() {
  std::shared_ptr<std::stop_source> opening;
  {
    std::lock_guard lock(lock_);
    opening = std::move(opening_);
  }
  if (opening) opening->request_stop();
}

void BaseVideoInputComponent::onUninstall() {
  enabled_.store(false);
  cancelReconnect();
  cancelOpening();
  unsubscribe();
  shutdownOwnedExecutor(std::string(componentClassName(getId())) + "-input");
}

void BaseVideoInputComponent::shutdownOwnedExecutor(const std::string& name) {
  if (!ownsExecutor_ || executorShutDown_.exchange(true)) return;
  if (auto* onDemand = dynamic_cast<OnDemandInputExecutor*>(executor_.get())) {
    onDemand->close(name);
  } else if (auto* pool = dynamic_cast<runtime::ScheduledThreadPool*>(executor_.get())) {
    InputExecutorUtils::shutdownGracefully(*pool, name.empty() ? pool->name() : name);
  }
}

std::string BaseVideoInputComponent::openFailureReason(const std::exception& failure) {
  if (const auto* processing = dynamic_cast<const input::InputProcessingError*>(&failure);
      processing && processing->cause()) {
    try {
      std::rethrow_exception(processing->cause());
    } catch (const std::exception& cause) {
      return cause.what();
    } catch (...) {
      return "null";
    }
  }
  return failure.what();
}

ComponentFeedback BaseVideoInputComponent::getOpenFailureFeedback(const std::exception& failure) {
  return ComponentFeedback{ComponentState::ERROR, "Failed to open input: " + openFailureReason(failure)};
}

}  // namespace tavo::devices
