#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/interruption.h"
#include "core/logging.h"
#include "core/mutex.h"
#include "core/stopwatch.h"
#include "prediction/prediction_task.h"
#include "prediction/predictor_manager.h"
#include "prediction/predictor_type.h"
#include "runtime/blocking_queue.h"
#include "runtime/executor.h"
#include "runtime/metrics_registry.h"
#include "runtime/thread_pool.h"

namespace tavo::prediction {

// True when the failure or one of its causes is a model that could not be loaded: a model that does not fit
// its code, an error of the inference runtime, or a missing model file.
bool isModelLoadFailure(const std::exception_ptr& failure);
std::string failureText(const std::exception_ptr& failure);

struct PredictionServiceSettings {
  std::string predictorName;  // "poseEstimation": names the pool, the gauges and the skip counter
  PredictorType predictorType = PredictorType::POSE_MULTI;
  int poolSize = 1;
  // How long worker 0, and every other worker, waits for a frame before it ends.
  std::chrono::nanoseconds firstWorkerTimeout = std::chrono::seconds(30);
  std::chrono::nanoseconds extraWorkerTimeout = std::chrono::seconds(1);
  // A worker's first prediction warms its detector up outside the timer and is dropped, unless the service
  // answers it: one that reads rarely changing pictures would otherwise never answer a worker's only frame.
  bool answersFirstTask = false;
};

inline constexpr std::int64_t kMaxTaskAgeNanos = 1'000'000'000;
inline constexpr std::string_view kDefaultAssetLoadErrorMessage =
    "Loading assets failed. Please check for Antivirus blocks or reinstall TavoSuite.";

// Runs one kind of detector on frames from many devices: a newer frame of a device replaces its waiting one,
// waiting frames are served oldest first by a pool of workers that starts on demand and ends when idle, frames
// older than a second are dropped, and every caller gets one response per frame. A model that fails to load
// leaves a lasting message and empty answers. Detector components schedule from their frame threads; responses
// are delivered on `responses` (the general pool), never on a prediction worker.
//
// Detector: predict(const Payload&), getLastResult() -> std::optional<Result>, close().
template <typename Payload, typename Result, typename Detector>
class AbstractPredictionService {
 public:
  using Task = PredictionTask<Payload, Result>;
  using Response = PredictionResponse<Payload, Result>;
  using DetectorPtr = std::shared_ptr<Detector>;

  AbstractPredictionService(PredictionServiceSettings settings, std::unique_ptr<PredictorManager<Detector>> manager,
                            runtime::Executor& responses, runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch)
      : settings_(std::move(settings)),
        manager_(std::move(manager)),
        responses_(responses),
        metrics_(metrics),
        stopwatch_(stopwatch),
        executor_({.name = settings_.predictorName, .threads = settings_.poolSize}),
        predictionTimer_(metrics.timer("prediction", {{"type", std::string(toString(settings_.predictorType))}})),
        skippedCounter_(metrics.counter(settings_.predictorName + "Skipped")) {
    metrics_.gauge(settings_.predictorName + "Queue", [this] { return static_cast<double>(taskQueue_.size()); });
    metrics_.gauge(settings_.predictorName + "Workers", [this] { return static_cast<double>(workersRunning_.load()); });
    metrics_.gauge(settings_.predictorName + "MaxWorkers", [this] { return static_cast<double>(maxWorkers_.load()); });
    maxWorkers_.store(settings_.poolSize);
  }

  virtual ~AbstractPredictionService() {
    destroy();
    metrics_.removeGauge(settings_.predictorName + "Queue");
    metrics_.removeGauge(settings_.predictorName + "Workers");
    metrics_.removeGauge(settings_.predictorName + "MaxWorkers");
  }

  AbstractPredictionService(const AbstractPredictionService&) = delete;
  AbstractPredictionService& operator=(const AbstractPredictionService&) = delete;

  // Queues `input` for the detector and answers its response; `deviceId` -1 for a frame of no device stream.
  // Any thread may call.
  runtime::Future<Response> schedulePrediction(FramePtr<Payload> input, std::int64_t deviceId) {
    if (getAssetLoadErrorMessage() || destroyed_.load()) return answered(Response{std::move(input), std::nullopt});

    int running = workersRunning_.load();
    const bool started =
        running == 0 || (running < maxWorkers_.load() && static_cast<int>(taskQueue_.size()) + 1 > running);
    if (started) startWorker();
    Task task{deviceId, std::move(input), {}};
    auto future = task.resultFuture.future();
    if (deviceId != -1) {
      auto timestamp = task.timestamp();
      auto outdated = taskQueue_.removeIf(
          [&](const Task& waiting) { return waiting.deviceId == deviceId && timestamp > waiting.timestamp(); });
      for (const auto& waiting : outdated) {
        TAVO_LOG_DEBUG(logger_, "Removing outdated task before queue poll: %s", waiting.toString());
        waiting.skip();
        skippedCounter_.increment();
      }
    }
    taskQueue_.put(std::move(task));
    // A worker that failed to load its model, or ended idle, while this task was on its way has left the
    // queue to nobody: answer it here or start the worker it needs.
    if (getAssetLoadErrorMessage()) {
      for (const auto& waiting : taskQueue_.drain()) waiting.skip();
    } else if (!started && workersRunning_.load() == 0 && taskQueue_.size() > 0) {
      startWorker();
    }
    if (future.isDone()) return future;
    return future.via(responses_);
  }

  // The detectors serving `deviceId`: the manager's own list, else the running workers' detectors.
  std::vector<DetectorPtr> getPredictors(std::int64_t deviceId) {
    auto control = manager_->getPredictorsForControl(deviceId);
    if (!control.empty()) return control;
    std::vector<DetectorPtr> detectors;
    for (int id = 0; id < workersRunning_.load(); ++id) detectors.push_back(manager_->getPredictor(id, deviceId));
    return detectors;
  }

  std::optional<std::string> getAssetLoadErrorMessage() const {
    core::MutexLock lock(messageMutex_);
    return assetLoadErrorMessage_;
  }

  // At shutdown: workers leave their loops and the pool closes; every waiting caller is answered empty.
  virtual void destroy() {
    if (destroyed_.exchange(true)) return;
    logger_.info("Closing worker threads");
    maxWorkers_.store(0);
    (void)executor_.close();
    for (const auto& task : taskQueue_.drain()) task.skip();
  }

  int workersRunning() const { return workersRunning_.load(); }
  std::size_t queueLength() const { return taskQueue_.size(); }

 protected:
  virtual std::string getCustomAssetLoadErrorMessage() const { return std::string(kDefaultAssetLoadErrorMessage); }

  bool isTaskOutdated(const Task& task) const {
    auto age = stopwatch_.nanoTime() - task.timestamp();
    if (age <= kMaxTaskAgeNanos) return false;
    logger_.warn("Skipping old task (age: %lldms)", static_cast<long long>(age / 1'000'000));
    return true;
  }

  core::Logger logger_{"tavo.prediction"};

 private:
  static runtime::Future<Response> answered(Response response) {
    runtime::Promise<Response> promise;
    promise.setValue(std::move(response));
    return promise.future();
  }

  void startWorker() {
    logger_.info("Starting new worker");
    try {
      executor_.execute([this] { runWorker(); });
    } catch (const std::exception& error) {
      logger_.warn("Could not start a worker: %s", error.what());  // only while the pool closes
    }
  }

  void runWorker() {
    const int id = workersRunning_.fetch_add(1);
    logger_.info("Starting worker with id %d", id);
    bool initialised = false;
    std::optional<Task> inHand;
    bool idle = false;
    try {
      manager_->onInitWorker(id);
      initialised = true;
      setAssetLoadErrorMessage(std::nullopt);
      logger_.info("Beginning worker loop of worker #%d, max workers: %d", id, maxWorkers_.load());
      bool firstExecution = true;
      while (id < maxWorkers_.load()) {
        inHand = taskQueue_.poll(id == 0 ? settings_.firstWorkerTimeout : settings_.extraWorkerTimeout);
        if (!inHand) {
          logger_.info("Did not receive task in time, terminating worker with id %d", id);
          idle = true;
          break;
        }
        if (isTaskOutdated(*inHand)) {
          inHand->skip();
          continue;
        }
        executeTask(id, *inHand, firstExecution);
        firstExecution = false;
      }
    } catch (const core::InterruptedError&) {
      logger_.warn("Worker with id %d was interrupted", id);
    } catch (...) {
      auto failure = std::current_exception();
      onWorkerFailure(failure);
      logger_.error("Worker with id %d failed: %s", id, failureText(failure));
    }
    // A frame taken but not answered would leave its caller waiting for ever.
    if (inHand) inHand->skip();
    if (initialised) {
      try {
        manager_->onDestroyWorker(id);
      } catch (...) {
        logger_.error("Failed to clean up estimator.: %s", failureText(std::current_exception()));
      }
    }
    workersRunning_.fetch_sub(1);
    logger_.info("Terminating worker with id %d", id);
    // A task queued after the poll timed out but before the count dropped saw this worker still running.
    if (idle && !destroyed_.load() && taskQueue_.size() > 0) startWorker();
  }

  void executeTask(int workerId, const Task& task, bool firstExecution) {
    auto detector = manager_->getPredictor(workerId, task.deviceId);
    if (firstExecution) {
      detector->predict(task.input->frame());  // warms the detector up, outside the timer
      if (settings_.answersFirstTask) {
        task.resultFuture.setValue(Response{task.input, detector->getLastResult()});
      } else {
        task.skip();
      }
      return;
    }
    predictionTimer_.recordCallable([&] { detector->predict(task.input->frame()); });
    std::optional<Result> result = detector->getLastResult();
    task.resultFuture.setValue(Response{task.input, std::move(result)});
  }

  void onWorkerFailure(const std::exception_ptr& failure) {
    if (!isModelLoadFailure(failure)) return;
    setAssetLoadErrorMessage(getCustomAssetLoadErrorMessage());
    for (const auto& task : taskQueue_.drain()) task.skip();
  }

  void setAssetLoadErrorMessage(std::optional<std::string> message) {
    core::MutexLock lock(messageMutex_);
    assetLoadErrorMessage_ = std::move(message);
  }

  const PredictionServiceSettings settings_;
  const std::unique_ptr<PredictorManager<Detector>> manager_;
  runtime::Executor& responses_;
  runtime::MetricsRegistry& metrics_;
  core::Stopwatch& stopwatch_;

  // Touched by schedulers and workers alike.
  std::atomic<int> workersRunning_{0};
  std::atomic<int> maxWorkers_{0};
  std::atomic<bool> destroyed_{false};
  runtime::PriorityBlockingQueue<Task, ByFrameTime> taskQueue_;
  mutable core::Mutex messageMutex_;
  std::optional<std::string> assetLoadErrorMessage_ TAVO_GUARDED_BY(messageMutex_);

  runtime::ThreadPool executor_;
  runtime::Timer& predictionTimer_;
  runtime::Counter& skippedCounter_;
};

}  // namespace tavo::prediction
