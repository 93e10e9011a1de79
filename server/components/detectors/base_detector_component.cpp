/*
 * Keeps a detector subscribed to its input's frames and decides which responses reach it. Input,
 * settings and enabling changes post reset() to the sequence, and a kind's reset() calls
 * subscribe(), which swaps the live subscription. Each frame then goes through schedule() to
 * requestPrediction(), and its response comes back through handleResponse(). mutex_ guards only
 * the subscription and input pointers and is never held while a subscription is cancelled or a
 * reset runs.
 */
#include "components/detectors/base_detector_component.h"

#include <opencv2/core/mat.hpp>

namespace tavo::components {

DetectorComponentCore::DetectorComponentCore(core::Stopwatch& stopwatch, const std::string& kindName)
    : stopwatch_(stopwatch), inOutDelayLogger_(kindName + "-in-out-delay", 150) {}

DetectorComponentCore::~DetectorComponentCore() {
  stop();
}

void DetectorComponentCore::setEnabled(bool enabled) {
  // exchange() returns the old value, so of two callers setting the same value only the one that
  // changed it goes on.
  if (enabled_.exchange(enabled) == enabled) return;
  onSequence([this] { reset(false); });
  onStateChanged();
}

void DetectorComponentCore::onComponentUpdated(Component& component) {
  auto* input = dynamic_cast<InputComponent*>(&component);
  if (input == nullptr) return;
  std::shared_ptr<InputComponent> announced = sharedComponent<InputComponent>(*input);
  bool changed;
  {
    std::lock_guard lock(mutex_);
    // An update of the input already followed gives false, so the reset may keep the live
    // subscription; another input forces a new one.
    changed = inputComponent_.get() != input;
    inputComponent_ = announced;
  }
  // Posted after the lock is released: the task may run at once on this thread, and reset() can
  // take mutex_ again through inputComponent().
  onSequence([this, changed] { reset(changed); });
}

void DetectorComponentCore::onComponentRemoved(Component& component) {
  {
    std::lock_guard lock(mutex_);
    // The null test matters when no input is held and the removed component is no input either:
    // both pointers are null and compare equal.
    if (inputComponent_.get() != dynamic_cast<InputComponent*>(&component) || !inputComponent_) return;
    inputComponent_.reset();
  }
  onSequence([this] { reset(true); });
}

void DetectorComponentCore::onUninstall() {
  // Set before the cancel, so a response arriving in between is already dropped.
  uninstalled_.store(true);
  replaceSubscription(nullptr);
}

void DetectorComponentCore::onSettingsChanged() {
  onSequence([this] { reset(false); });
}

bool DetectorComponentCore::isSubscribed() const {
  std::lock_guard lock(mutex_);
  return subscription_ != nullptr;
}

std::shared_ptr<InputComponent> DetectorComponentCore::inputComponent() const {
  std::lock_guard lock(mutex_);
  return inputComponent_;
}

void DetectorComponentCore::onSequence(std::function<void()> task) {
  try {
    sequence_.execute(std::move(task));
  } catch (const runtime::RejectedError&) {
  }
}

void DetectorComponentCore::replaceSubscription(const std::shared_ptr<runtime::SubscriptionState>& next) {
  if (!next) {
    cancel(takeSubscription(nullptr));
    return;
  }
  std::weak_ptr<BaseComponent> weakSelf = weak_from_this();
  // Both captures are weak: the subscription must not keep the component alive, nor own itself
  // through its own teardown.
  next->addTeardown([this, weakSelf, weak = std::weak_ptr<runtime::SubscriptionState>(next)] {
    auto self = weakSelf.lock();
    if (!self) return;
    {
      std::lock_guard lock(mutex_);
      // A newer subscription is not this one's to clear.
      if (subscription_ == weak.lock()) subscription_.reset();
    }
    onStateChanged();
  });
  // The swap happens under the lock, the cancel after it, because the teardown locks mutex_
  // itself.
  cancel(takeSubscription(next));
}

void DetectorComponentCore::stop() {
  sequence_.close();
  // During destruction weakSelf no longer locks, so the teardown returns without calling
  // onStateChanged() on a half-destroyed object.
  cancel(takeSubscription(nullptr));
}

void DetectorComponentCore::logStreamFailure(const std::exception_ptr& failure) const {
  logger_.error("Frame stream failed: %s", failureText(failure));
}

void DetectorComponentCore::logFrameFailure(const std::exception_ptr& failure) const {
  logger_.error("Exception during processing of frame: %s", failureText(failure));
}

void DetectorComponentCore::handleResponse(std::int64_t captured, bool hasResult, Pipeline& pipeline,
                                           const std::function<void()>& handleResult) {
  TAVO_DCHECK_ON_SEQUENCE(sequence_);
  if (uninstalled_.load() || pipeline.subscription->isCancelled()) return;
  try {
    // Captured at 1,000,000,000 and handled at 1,250,000,000 gives an age of 250,000,000 ns,
    // logged as 250ms. The frame is still handled.
    const std::int64_t age = stopwatch_.nanoTime() - captured;
    if (age > kOldFrameNanos) {
      logger_.warn(
          "Old frame received (%lldms). This indicates a too slow processing speed and could lead to "
          "delayed controls.",
          static_cast<long long>(age / 1'000'000));
    }
    // The order of the tests matters: a response without a result must not advance the newest
    // handled time. The delay is sampled either way.
    if (hasResult && acceptsInOrder(captured, pipeline)) handleResult();
    inOutDelayLogger_.log(static_cast<std::int32_t>((stopwatch_.nanoTime() - captured) / 1'000'000));
  } catch (...) {
    logFrameFailure(std::current_exception());
  }
}

std::string DetectorComponentCore::failureText(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
  }
  return "unknown failure";
}

std::shared_ptr<runtime::SubscriptionState> DetectorComponentCore::takeSubscription(
    std::shared_ptr<runtime::SubscriptionState> next) {
  std::lock_guard lock(mutex_);
  return std::exchange(subscription_, std::move(next));
}

void DetectorComponentCore::cancel(const std::shared_ptr<runtime::SubscriptionState>& previous) {
  if (!previous) return;
  logger_.info("Cancelling subscription");
  previous->cancel();
}

bool DetectorComponentCore::acceptsInOrder(std::int64_t captured, Pipeline& pipeline) {
  if (uninstalled_.load()) return false;
  std::int64_t previous = pipeline.lastHandledTimestamp.load();
  // A failed exchange reloads `previous`, so the stored time only grows. With 100 stored, 120 is
  // stored and accepted; 110 after it is skipped, while a second 120 passes.
  while (previous < captured && !pipeline.lastHandledTimestamp.compare_exchange_weak(previous, captured)) {
  }
  if (previous > captured) {
    logger_.warn("Frame out of order: %lld (current) < %lld (previous) Skipping.", static_cast<long long>(captured),
                 static_cast<long long>(previous));
    return false;
  }
  return true;
}

template <typename Payload>
void FrameDetectorComponent<Payload>::subscribe(std::optional<runtime::Stream<FramePtr>> stream) {
  if (!stream) {
    replaceSubscription(nullptr);
    return;
  }
  auto state = std::make_shared<runtime::SubscriptionState>();
  // A fresh pipeline starts at time 0, so frames of a new input are not measured against those of
  // the old one.
  auto pipeline = std::make_shared<Pipeline>(state);
  std::weak_ptr<BaseComponent> weakSelf = this->weak_from_this();
  replaceSubscription(state);
  this->logger_.info("Creating new subscription");
  stream->subscribeWith(state, runtime::Observer<FramePtr>{
                                   [this, weakSelf, pipeline](const FramePtr& frame) {
                                     if (auto self = weakSelf.lock()) schedule(frame, weakSelf, pipeline);
                                   },
                                   [this](std::exception_ptr failure) { this->logStreamFailure(failure); }, nullptr});
}

template <typename Payload>
void FrameDetectorComponent<Payload>::schedule(const FramePtr& frame, const std::weak_ptr<BaseComponent>& weakSelf,
                                               const std::shared_ptr<Pipeline>& pipeline) {
  auto device = this->getDevice();
  if (!device) return;  // left its device while the frame was on its way
  requestPrediction(frame, device->getId(), weakSelf, pipeline);
}

// The template's members are defined in this file, so a further payload type needs its own line
// here to link.
template class FrameDetectorComponent<cv::Mat>;
template class FrameDetectorComponent<std::vector<float>>;

}  // namespace tavo::components
