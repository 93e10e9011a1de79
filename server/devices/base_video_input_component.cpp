#include "devices/base_video_input_component.h"

#include <functional>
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
  reopen(enabled && !wasEnabled, true);
}

void BaseVideoInputComponent::restoreEnabled() {
  if (enabled_.exchange(true) && !faulted_.load()) return;
  reopen(false, false);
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
    {
      // With the feedback's lock: a failure of the open called off just now cannot follow the switch-off.
      std::lock_guard lock(feedbackMutex_);
      failures_.recovered();
      shortStreams_.store(false);
      feedback_ = ComponentFeedback{ComponentState::OFF, ""};
    }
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

void BaseVideoInputComponent::tryOpen(const InputComponentSettings& settings, std::int64_t generation) {
  try {
    open(settings, generation);
  } catch (const std::exception& e) {
    // Called off meanwhile (disabled, new settings, removed, the server stopping): what it met is no news.
    if (generation_.load() != generation || core::isInterrupted()) return;
    auto reason = openFailureReason(e);
    // Only a source that cannot be reached is retried; anything else is a fault, which waits for the user.
    bool unreachable = dynamic_cast<const input::InputIOError*>(&e) != nullptr ||
                       dynamic_cast<const input::InputProcessingError*>(&e) != nullptr;
    auto device = getDevice();
    bool shown = reportFailure(generation, false, [&] {
      auto shownReason = failures_.openFailed(device.get(), reason);
      if (!unreachable) faulted_.store(true);
      return "Failed to open input: " + shownReason;
    });
    if (!shown) return;
    onStateChanged();
    if (unreachable) scheduleReconnect(getReconnectAfterErrorDelayMs(), generation);
  }
}

bool BaseVideoInputComponent::reportFailure(std::int64_t generation, bool shortStream,
                                            const std::function<std::string()>& logged) {
  std::lock_guard lock(feedbackMutex_);
  if (!isCurrent(generation)) return false;
  shortStreams_.store(shortStream);
  feedback_ = ComponentFeedback{ComponentState::ERROR, logged()};
  return true;
}

void BaseVideoInputComponent::reopen(bool turnedOn, bool forCaller) {
  auto generation = restart();
  auto settings = inputSettings();
  if (!showOpening(*settings)) {
    onStateChanged();
    return;
  }
  if (forCaller) {
    // What needs no source (an address that is no camera URL) is the caller's to hear; the source itself may
    // keep a camera waiting for seconds, and opens in the background.
    try {
      settings->descriptor()->requireOpenable();
    } catch (const std::exception& fault) {
      showFault(fault, turnedOn);
      throw;
    }
  }
  // Announced once the open has run.
  openInBackground(generation);
}

void BaseVideoInputComponent::openInBackground(std::int64_t generation) {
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
      // Ended by a switch-off, new settings or a removal of this input, and by the server's stop.
      core::ScopedStopToken serverStop(self->inputManager_.stopToken());
      core::ScopedStopToken own(stop->get_token());
      if (core::isInterrupted()) return;
      self->tryOpen(*self->inputSettings(), generation);
    }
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
  if (const auto* descriptor = settings.descriptor()) descriptor->requireOpenable();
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
  keepSubscription(generation, std::move(subscription), source);
}

void BaseVideoInputComponent::keepSubscription(std::int64_t generation,
                                               std::shared_ptr<runtime::SubscriptionState> subscription,
                                               const std::shared_ptr<input::FrameSource>& source) {
  {
    std::lock_guard lock(subscriptionMutex_);
    if (generation_.load() == generation) {
      subscription_ = std::move(subscription);
      source_ = source;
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
    source_.reset();
  }
  if (subscription) subscription->cancel();
}

bool BaseVideoInputComponent::lasted(std::int64_t generation) const {
  return pictureGeneration_.load() == generation &&
         stopwatch_.nanoTime() - firstPictureAt_.load() >= std::chrono::nanoseconds(kLastingStream).count();
}

void BaseVideoInputComponent::acceptFrame(std::int64_t generation, const input::VideoFramePtr& frame) {
  if (!isCurrent(generation)) return;
  if (pictureGeneration_.load() != generation) {
    firstPictureAt_.store(stopwatch_.nanoTime());
    pictures_.store(0);
    pictureGeneration_.store(generation);
  }
  pictures_.fetch_add(1);
  if (!shortStreams_.load()) {
    if (getFeedback().state != ComponentState::RUNNING) showRunning(generation, true);
  } else if (lasted(generation)) {
    showRunning(generation, true);
  } else if (failures_.count() < 2 && getFeedback().state != ComponentState::RUNNING) {
    // Once may be chance; a source whose streams end soon after their first picture again and again shows that
    // failure until a stream lasts, instead of turning RUNNING and back at each of them.
    showRunning(generation, false);
  }
  auto modified = ptzSourceModifier_.modify(frame);
  videoStream_.publish(modified);
  try {
    clientSocket_.broadcastPreviewFrame(requireDevice()->getId(), modified);
  } catch (const std::exception& e) {
    devicesLogger().debug("Failed to enqueue preview frame: %s", e.what());
  }
}

void BaseVideoInputComponent::showRunning(std::int64_t generation, bool recovered) {
  bool changed = false;
  {
    std::lock_guard lock(feedbackMutex_);
    if (!isCurrent(generation)) return;
    changed = feedback_.state != ComponentState::RUNNING;
    feedback_ = ComponentFeedback{ComponentState::RUNNING, ""};
    if (recovered) {
      failures_.recovered();
      shortStreams_.store(false);
    }
  }
  if (changed) onStateChanged();
  if (!recovered) return;
  std::shared_ptr<input::FrameSource> source;
  {
    std::lock_guard lock(subscriptionMutex_);
    source = source_.lock();
  }
  // What failed before is over, and so is the quiet of a retry.
  if (source) source->setRetrying(false);
}

std::string BaseVideoInputComponent::describeShortStream(int pictures) const {
  if (pictures == 1) return "The source closes its stream after each picture";
  return "The source closes its stream after " + std::to_string(pictures) + " pictures";
}

void BaseVideoInputComponent::acceptCompletion(std::int64_t generation) {
  if (!isCurrent(generation)) return;
  // The server's stop ends every source, which is no news of the source.
  if (inputManager_.stopToken().stop_requested()) return;
  // A source that ends before its first picture would end so again at once: it is retried at the error pace.
  if (pictureGeneration_.load() != generation) {
    acceptFailure(generation, std::make_exception_ptr(input::InputIOError(std::string(input::kSentNoPicture))));
    return;
  }
  if (lasted(generation)) {
    if (!reportFailure(generation, false, [] { return std::string("Input stream ended"); })) return;
    onStateChanged();
    scheduleReconnect(getReconnectAfterCloseDelayMs(), generation);
    return;
  }
  // Soon after its first picture: the same end comes back at each reconnect (a snapshot address, say), one
  // failure that lasts, retried quickly a few times, then at the error pace.
  auto reason = describeShortStream(pictures_.load());
  auto device = getDevice();
  bool shown = reportFailure(generation, true, [&] { return failures_.streamFailed(device.get(), reason); });
  if (!shown) return;
  onStateChanged();
  scheduleReconnect(
      failures_.count() <= kQuickRetries ? getReconnectAfterCloseDelayMs() : getReconnectAfterErrorDelayMs(),
      generation);
}

void BaseVideoInputComponent::acceptFailure(std::int64_t generation, std::exception_ptr failure) {
  if (!isCurrent(generation)) return;
  if (inputManager_.stopToken().stop_requested()) return;  // as above
  auto message = messageOf(std::move(failure));
  // Failing soon after its first picture, it keeps showing the failure while the next stream is young.
  bool soonAfterPicture = pictureGeneration_.load() == generation && !lasted(generation);
  auto device = getDevice();
  bool shown = reportFailure(generation, soonAfterPicture,
                             [&] { return "An error occurred: " + failures_.streamFailed(device.get(), message); });
  if (!shown) return;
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
          if (self->isCurrent(generation)) self->reopen(false, false);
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
  {
    // Removed as switched off: a failure that lasted says how often it came.
    std::lock_guard lock(feedbackMutex_);
    failures_.recovered();
  }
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
