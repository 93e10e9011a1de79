#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "components/detectors/detector_predictions.h"
#include "components/device_core.h"
#include "core/logging.h"
#include "core/stopwatch.h"
#include "devices/base_component.h"
#include "devices/batch_logger.h"
#include "devices/component_roles.h"
#include "devices/device.h"
#include "runtime/broadcaster.h"
#include "runtime/errors.h"
#include "runtime/serial_executor.h"
#include "runtime/stream.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::BatchLogger;
using devices::InputComponent;
using devices::SettingsComponent;
using devices::sharedComponent;

// The common part of every detector component (trackers, audio and presentation analysers): it follows the
// device's input, holds one subscription to a stream of frames, hands each frame to its prediction service
// and passes the results to the kind in capture order, dropping a result that a newer frame overtook. Kinds
// publish what they learned on `getUpdates()`. Generic over the frame's payload, so video and audio kinds share it.
//
// Threads: frames arrive on the input's threads and are only scheduled there. Responses and the resets of
// settings changes, enabling and input changes run on the component's sequence (`sequence_`, a serial executor
// without threads of its own): at once on the calling thread when it is idle, else right after the task under
// way, by the thread running it. So a response never overlaps a reset or another response.
template <typename Settings, typename Payload, typename Result, typename Update>
class BaseDetectorComponent : public SettingsComponent<Settings> {
 public:
  using Predictions = DetectorPredictions<Payload, Result>;
  using FramePtr = prediction::FramePtr<Payload>;
  using Response = typename Predictions::Response;

  static constexpr std::int64_t kOldFrameNanos = 200'000'000;

  // `kindName` names the delay batches ("AudioAnalyzerComponent-in-out-delay").
  BaseDetectorComponent(std::shared_ptr<Predictions> predictions, core::Stopwatch& stopwatch,
                        const std::string& kindName)
      : predictions_(std::move(predictions)),
        stopwatch_(stopwatch),
        inOutDelayLogger_(kindName + "-in-out-delay", 150) {}
  ~BaseDetectorComponent() override {
    sequence_.close();
    cancelSubscription();
  }

  // What the kind publishes; a subscriber gets only later items. Completes at uninstall.
  runtime::Stream<Update> getUpdates() const { return updates_.stream(); }

  // Component
  bool isEnabled() const override { return enabled_.load(); }
  void setEnabled(bool enabled) override {
    if (enabled_.exchange(enabled) == enabled) return;
    onSequence([this] { reset(false); });
    this->onStateChanged();
  }
  void onComponentUpdated(Component& component) override {
    auto* input = dynamic_cast<InputComponent*>(&component);
    if (input == nullptr) return;
    std::shared_ptr<InputComponent> announced = sharedComponent<InputComponent>(*input);
    bool changed;
    {
      std::lock_guard lock(mutex_);
      changed = inputComponent_.get() != input;
      inputComponent_ = announced;
    }
    onSequence([this, changed] { reset(changed); });
  }
  void onComponentRemoved(Component& component) override {
    {
      std::lock_guard lock(mutex_);
      if (inputComponent_.get() != dynamic_cast<InputComponent*>(&component) || !inputComponent_) return;
      inputComponent_.reset();
    }
    onSequence([this] { reset(true); });
  }
  void onUninstall() override {
    uninstalled_.store(true);
    subscribe(std::nullopt);
    updates_.complete();
  }

  // BaseComponent
  void onInstall() override {}
  void onSettingsChanged() override {
    onSequence([this] { reset(false); });
  }

 protected:
  // One model result with its frame; one call at a time, in non-decreasing capture time.
  virtual void handlePredictionResult(const Result& result, const FramePtr& frame) = 0;
  // Re-evaluates the subscription (a new one when `force`) and resets the kind's state.
  virtual void reset(bool force) = 0;

  // Replaces the current subscription by one to `stream`; none just cancels. Concurrent calls (REST under the
  // device lock, an input announcing on its own thread) leave one live subscription: each new one is installed
  // and the one it replaced cancelled in one step.
  void subscribe(std::optional<runtime::Stream<FramePtr>> stream) {
    if (!stream) {
      cancel(takeSubscription(nullptr));
      return;
    }
    auto state = std::make_shared<runtime::SubscriptionState>();
    auto pipeline = std::make_shared<Pipeline>();
    std::weak_ptr<BaseComponent> weakSelf = this->weak_from_this();
    state->addTeardown([this, weakSelf, weak = std::weak_ptr<runtime::SubscriptionState>(state)] {
      auto self = weakSelf.lock();
      if (!self) return;
      {
        std::lock_guard lock(mutex_);
        // A newer subscription is not this one's to clear.
        if (subscription_ == weak.lock()) subscription_.reset();
      }
      this->onStateChanged();
    });
    cancel(takeSubscription(state));
    logger_.info("Creating new subscription");
    stream->subscribeWith(state, runtime::Observer<FramePtr>{[this, weakSelf, pipeline](const FramePtr& frame) {
                                                               if (auto self = weakSelf.lock())
                                                                 schedule(frame, weakSelf, pipeline);
                                                             },
                                                             [this](std::exception_ptr failure) {
                                                               logger_.error("Frame stream failed: %s",
                                                                             failureText(failure));
                                                             },
                                                             nullptr});
  }

  bool isSubscribed() const {
    std::lock_guard lock(mutex_);
    return subscription_ != nullptr;
  }
  std::shared_ptr<InputComponent> inputComponent() const {
    std::lock_guard lock(mutex_);
    return inputComponent_;
  }
  bool isUninstalled() const { return uninstalled_.load(); }
  // A frame's state and the uninstall's empty one go out under one lock, a frame's only while installed, so a
  // browser's last message of a removed component is always the empty one.
  template <class Send>
  void sendUnlessUninstalled(Send&& send) {
    std::lock_guard lock(stateSendMutex_);
    if (!uninstalled_.load()) send();
  }
  template <class Send>
  void sendLast(Send&& send) {
    std::lock_guard lock(stateSendMutex_);
    send();
  }
  void publish(const Update& update) const { updates_.publish(update); }
  Predictions& predictions() const { return *predictions_; }
  core::Stopwatch& stopwatch() const { return stopwatch_; }

  // For TAVO_DCHECK_ON_SEQUENCE in kinds.
  const runtime::SerialExecutor& sequence() const { return sequence_; }
  // Runs `task` on the component's sequence (with the responses); after the destructor has closed it, nothing runs.
  void onSequence(std::function<void()> task) {
    try {
      sequence_.execute(std::move(task));
    } catch (const runtime::RejectedError&) {
    }
  }

  core::Logger logger_{"tavo.devices"};

 private:
  // Per subscription: the newest capture time handled.
  struct Pipeline {
    std::atomic<std::int64_t> lastHandledTimestamp{0};
  };

  static std::string failureText(const std::exception_ptr& failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      return error.what();
    } catch (...) {
    }
    return "unknown failure";
  }

  std::shared_ptr<runtime::SubscriptionState> takeSubscription(std::shared_ptr<runtime::SubscriptionState> next) {
    std::lock_guard lock(mutex_);
    return std::exchange(subscription_, std::move(next));
  }
  void cancel(const std::shared_ptr<runtime::SubscriptionState>& previous) {
    if (!previous) return;
    logger_.info("Cancelling subscription");
    previous->cancel();
  }
  void cancelSubscription() { cancel(takeSubscription(nullptr)); }

  void schedule(const FramePtr& frame, const std::weak_ptr<BaseComponent>& weakSelf,
                const std::shared_ptr<Pipeline>& pipeline) {
    auto device = this->getDevice();
    if (!device) return;  // left its device while the frame was on its way
    predictions_->schedulePrediction(frame, device->getId()).onComplete([this, weakSelf, pipeline](const auto& done) {
      auto self = weakSelf.lock();
      if (!self || done.isCancelled()) return;
      if (done.hasError()) {
        // The frame is skipped; the subscription goes on with the next one.
        logger_.error("Exception during processing of frame: %s", failureText(done.error()));
        return;
      }
      onSequence([this, self, pipeline, response = done.get()] { handleResponse(response, *pipeline); });
    });
  }

  void handleResponse(const Response& response, Pipeline& pipeline) {
    TAVO_DCHECK_ON_SEQUENCE(sequence_);
    if (uninstalled_.load()) return;
    try {
      const std::int64_t captured = response.input->timestamp();
      const std::int64_t age = stopwatch_.nanoTime() - captured;
      if (age > kOldFrameNanos) {
        logger_.warn(
            "Old frame received (%lldms). This indicates a too slow processing speed and could lead to "
            "delayed controls.",
            static_cast<long long>(age / 1'000'000));
      }
      if (response.result) dispatch(*response.result, response.input, pipeline);
      inOutDelayLogger_.log(static_cast<std::int32_t>((stopwatch_.nanoTime() - captured) / 1'000'000));
    } catch (...) {
      logger_.error("Exception during processing of frame: %s", failureText(std::current_exception()));
    }
  }

  void dispatch(const Result& result, const FramePtr& frame, Pipeline& pipeline) {
    if (uninstalled_.load()) return;
    const std::int64_t captured = frame->timestamp();
    std::int64_t previous = pipeline.lastHandledTimestamp.load();
    while (previous < captured && !pipeline.lastHandledTimestamp.compare_exchange_weak(previous, captured)) {
    }
    if (previous > captured) {
      logger_.warn("Frame out of order: %lld (current) < %lld (previous) Skipping.", static_cast<long long>(captured),
                   static_cast<long long>(previous));
      return;
    }
    handlePredictionResult(result, frame);
  }

  const std::shared_ptr<Predictions> predictions_;
  core::Stopwatch& stopwatch_;
  runtime::Broadcaster<Update> updates_;
  BatchLogger inOutDelayLogger_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> uninstalled_{false};

  mutable std::mutex mutex_;  // subscription_ and inputComponent_
  std::mutex stateSendMutex_;
  std::shared_ptr<runtime::SubscriptionState> subscription_;
  std::shared_ptr<InputComponent> inputComponent_;

  runtime::InlineExecutor inline_;
  runtime::SerialExecutor sequence_{inline_};  // last: closed first, waiting for a response under way
};

}  // namespace tavo::components
