#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

namespace cv {
class Mat;
}

namespace tavo::components {

using devices::BaseComponent;
using devices::BatchLogger;
using devices::InputComponent;
using devices::SettingsComponent;
using devices::sharedComponent;

// The part of every detector component that does not depend on what it detects: the enabled and uninstalled
// flags, the input it follows, the one live subscription, the sequence, the send lock and the rules a response
// passes before it reaches the kind. Compiled once; BaseDetectorComponent below adds the typed parts.
//
// Threads: frames arrive on the input's threads and are only scheduled there. Responses and the resets of
// settings changes, enabling and input changes run on the component's sequence (`sequence_`, a serial executor
// without threads of its own): at once on the calling thread when it is idle, else right after the task under
// way, by the thread running it. So a response never overlaps a reset or another response.
class DetectorComponentCore : public BaseComponent {
 public:
  static constexpr std::int64_t kOldFrameNanos = 200'000'000;

  ~DetectorComponentCore() override;

  // Component
  bool isEnabled() const override { return enabled_.load(); }
  void setEnabled(bool enabled) override;
  void onComponentUpdated(Component& component) override;
  void onComponentRemoved(Component& component) override;
  void onUninstall() override;

  // BaseComponent
  void onInstall() override {}
  void onSettingsChanged() override;

 protected:
  // Per subscription: the newest capture time handled, and the subscription, so that a response that comes back
  // after the component cancelled it (disabled, input changed) is dropped: handled after the reset's empty state,
  // it would draw what the reset cleared.
  struct Pipeline {
    explicit Pipeline(std::shared_ptr<const runtime::SubscriptionState> of) : subscription(std::move(of)) {}
    std::atomic<std::int64_t> lastHandledTimestamp{0};
    const std::shared_ptr<const runtime::SubscriptionState> subscription;
  };

  // `kindName` names the delay batches ("AudioAnalyzerComponent-in-out-delay").
  DetectorComponentCore(core::Stopwatch& stopwatch, const std::string& kindName);

  // Re-evaluates the subscription (a new one when `force`) and resets the kind's state.
  virtual void reset(bool force) = 0;

  bool isSubscribed() const;
  std::shared_ptr<InputComponent> inputComponent() const;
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
  core::Stopwatch& stopwatch() const { return stopwatch_; }

  // For TAVO_DCHECK_ON_SEQUENCE in kinds.
  const runtime::SerialExecutor& sequence() const { return sequence_; }
  // Runs `task` on the component's sequence (with the responses); after the destructor has closed it, nothing runs.
  void onSequence(std::function<void()> task);

  // Installs `next` as the live subscription and cancels the one it replaces, in one step; none just cancels.
  // The teardown it adds clears the slot unless a newer subscription took it.
  void replaceSubscription(const std::shared_ptr<runtime::SubscriptionState>& next);
  // Closes the sequence, waiting for a response under way, then cancels the subscription. The typed part calls
  // it first thing in its destructor, while what a response uses still exists.
  void stop();
  void logStreamFailure(const std::exception_ptr& failure) const;
  void logFrameFailure(const std::exception_ptr& failure) const;
  // On the sequence: the old-frame warning, the out-of-order rule and the delay sample around `handleResult`,
  // which runs only when the response has a result that no newer frame overtook.
  void handleResponse(std::int64_t captured, bool hasResult, Pipeline& pipeline,
                      const std::function<void()>& handleResult);

  core::Logger logger_{"tavo.devices"};

 private:
  static std::string failureText(const std::exception_ptr& failure);

  std::shared_ptr<runtime::SubscriptionState> takeSubscription(std::shared_ptr<runtime::SubscriptionState> next);
  void cancel(const std::shared_ptr<runtime::SubscriptionState>& previous);
  bool acceptsInOrder(std::int64_t captured, Pipeline& pipeline);

  core::Stopwatch& stopwatch_;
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

// The subscription to a stream of frames of one payload type: compiled for video (cv::Mat) and audio
// (std::vector<float>) frames in base_detector_component.cpp. The kind's prediction service is reached through
// requestPrediction, which BaseDetectorComponent implements.
template <typename Payload>
class FrameDetectorComponent : public DetectorComponentCore {
 public:
  using FramePtr = prediction::FramePtr<Payload>;

 protected:
  using DetectorComponentCore::DetectorComponentCore;

  // Replaces the current subscription by one to `stream`; none just cancels. Concurrent calls (REST under the
  // device lock, an input announcing on its own thread) leave one live subscription: each new one is installed
  // and the one it replaced cancelled in one step.
  void subscribe(std::optional<runtime::Stream<FramePtr>> stream);

  // The message of the kind's model that failed to load, if it did.
  virtual std::optional<std::string> predictionLoadErrorMessage() const = 0;
  // Hands the frame to the kind's prediction service; its response comes back through handleResponse on the
  // sequence, unless `weakSelf` has expired.
  virtual void requestPrediction(const FramePtr& frame, std::int64_t deviceId,
                                 const std::weak_ptr<BaseComponent>& weakSelf,
                                 const std::shared_ptr<Pipeline>& pipeline) = 0;

 private:
  void schedule(const FramePtr& frame, const std::weak_ptr<BaseComponent>& weakSelf,
                const std::shared_ptr<Pipeline>& pipeline);
};

extern template class FrameDetectorComponent<cv::Mat>;
extern template class FrameDetectorComponent<std::vector<float>>;

// The common part of every detector component (trackers, audio and presentation analysers): it follows the
// device's input, holds one subscription to a stream of frames, hands each frame to its prediction service
// and passes the results to the kind in capture order, dropping a result that a newer frame overtook. Kinds
// publish what they learned on `getUpdates()`. Generic over the frame's payload, so video and audio kinds share it;
// `Frames` is the untyped layer it builds on (BaseVideoDetectorComponent passes the video one).
template <typename Settings, typename Payload, typename Result, typename Update,
          typename Frames = FrameDetectorComponent<Payload>>
class BaseDetectorComponent : public SettingsComponent<Settings, Frames> {
 public:
  using Predictions = DetectorPredictions<Payload, Result>;
  using FramePtr = prediction::FramePtr<Payload>;
  using Response = typename Predictions::Response;
  using Pipeline = typename Frames::Pipeline;

  BaseDetectorComponent(std::shared_ptr<Predictions> predictions, core::Stopwatch& stopwatch,
                        const std::string& kindName)
      : SettingsComponent<Settings, Frames>(stopwatch, kindName), predictions_(std::move(predictions)) {}
  ~BaseDetectorComponent() override { this->stop(); }

  // What the kind publishes; a subscriber gets only later items. Completes at uninstall.
  runtime::Stream<Update> getUpdates() const { return updates_.stream(); }

  // Component
  void onUninstall() override {
    Frames::onUninstall();
    updates_.complete();
  }

 protected:
  // One model result with its frame; one call at a time, in non-decreasing capture time.
  virtual void handlePredictionResult(const Result& result, const FramePtr& frame) = 0;

  void publish(const Update& update) const { updates_.publish(update); }
  Predictions& predictions() const { return *predictions_; }

  std::optional<std::string> predictionLoadErrorMessage() const override {
    return predictions_->getAssetLoadErrorMessage();
  }
  void requestPrediction(const FramePtr& frame, std::int64_t deviceId, const std::weak_ptr<BaseComponent>& weakSelf,
                         const std::shared_ptr<Pipeline>& pipeline) override {
    predictions_->schedulePrediction(frame, deviceId).onComplete([this, weakSelf, pipeline](const auto& done) {
      auto self = weakSelf.lock();
      if (!self || done.isCancelled()) return;
      if (done.hasError()) {
        // The frame is skipped; the subscription goes on with the next one.
        this->logFrameFailure(done.error());
        return;
      }
      this->onSequence([this, self, pipeline, response = done.get()] {
        this->handleResponse(response.input->timestamp(), response.result.has_value(), *pipeline,
                             [&] { handlePredictionResult(*response.result, response.input); });
      });
    });
  }

 private:
  const std::shared_ptr<Predictions> predictions_;
  runtime::Broadcaster<Update> updates_;
};

}  // namespace tavo::components
