#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "core/shared_slot.h"
#include "detection/embedding/embedding.h"
#include "detection/predictor.h"
#include "runtime/future.h"
#include "runtime/metrics_registry.h"
#include "runtime/thread_pool.h"

namespace tavo::tracking {

using EmbeddingModel = detection::ImagePredictor<detection::embedding::Embedding>;
// Makes a new embedding model: the inference service's factory in the server, scripted loads in tests. A missing
// file or a runtime failure is a model-load failure (a lasting one); anything else is not.
using EmbeddingModelFactory = std::function<std::unique_ptr<EmbeddingModel>()>;

// The pool, metric names and log texts of one embedding service.
struct EmbeddingServiceTexts {
  const char* poolName;  // also the name of its one thread
  const char* queueGauge;
  const char* skippedCounter;
  const char* timer;
  const char* timerDescription;
  const char* initializing;
  const char* initialized;
  const char* createFailed;
  const char* closeAfterShutdownFailed;
  const char* closing;
  const char* closeFailed;
  const char* initializationFailed;
  const char* readyTimeout;
  const char* embedFailed;
  const char* workerFailed;
  const char* modelMissing;  // logged by embed without a model; null: no line
};

// Waiting tasks of an embedding service, handed out best first. The order of the tasks need not be transitive
// (a person's uncertainty can differ between its crops), so there is no heap: the head is found by one pass that
// keeps whichever task precedes the best so far, and equal tasks leave in the order they came.
template <typename Task>
class EmbeddingTaskQueue {
 public:
  using Precedes = bool (*)(const Task& a, const Task& b);

  explicit EmbeddingTaskQueue(Precedes precedes) : precedes_(precedes) {}

  void put(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // The head and the number of tasks left behind it; none when empty.
  std::optional<std::pair<Task, std::size_t>> take() {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < tasks_.size(); ++i) {
      if (precedes_(tasks_[i], tasks_[best])) best = i;
    }
    Task head = std::move(tasks_[best]);
    tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(best));
    return std::make_pair(std::move(head), tasks_.size());
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  void clear() {
    std::vector<Task> dropped;  // their frames are released outside the lock
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_);
  }

 private:
  const Precedes precedes_;
  mutable std::mutex mutex_;
  std::vector<Task> tasks_;
};

// What the face and the re-identification services share: a pool of one named thread that first loads the model
// and then runs worker jobs while tasks are queued, the readiness of the model, the timed embedding of one crop
// and the final shutdown. The model is held by a swapped shared pointer, so an embedding that is running keeps its
// model while shutdown drops the service's reference; the model serialises closing and inference itself.
//
// A derived service calls shutdown() in its destructor, before its own members go.
class EmbeddingModelWorker {
 public:
  EmbeddingModelWorker(const EmbeddingServiceTexts& texts, EmbeddingModelFactory factory,
                       runtime::MetricsRegistry& metrics, const char* loggerName, std::chrono::nanoseconds readyWait);
  virtual ~EmbeddingModelWorker();
  EmbeddingModelWorker(const EmbeddingModelWorker&) = delete;
  EmbeddingModelWorker& operator=(const EmbeddingModelWorker&) = delete;

  bool isModelLoaded() const { return model_.load() != nullptr; }
  bool isShuttingDown() const { return shuttingDown_.load(); }
  // Waits for the model's readiness at most `timeout`; for tests and the start-up of benchmarks.
  bool awaitModelReady(std::chrono::nanoseconds timeout) const { return ready_.waitFor(timeout); }

 protected:
  // Once: the queue's gauge, then the model load on the pool.
  void startModelLoad();
  // Returns at once when a worker job is submitted or running, else submits one.
  void startWorker();
  // Once: no more tasks or jobs, the pool closed, the queue cleared, the model closed.
  void stopModelAndWorker();
  // Waits for the model, then runs it on the crop, timed; none on any failure (logged).
  std::optional<detection::embedding::Embedding> embedCrop(const cv::Mat& crop);

  // One worker job's loop; true when it ended because the queue was empty.
  virtual bool drainQueue() = 0;
  virtual std::size_t queuedTasks() const = 0;
  virtual void clearQueue() = 0;
  // On the pool's thread, under the model lock.
  virtual void onModelLoaded() {}
  virtual void onModelLoadFailed() {}

  // True the first time only: a task dropped for want of a model is said once, not once a frame.
  bool firstDropWithoutModel() { return !dropWithoutModelSaid_.exchange(true); }

  runtime::Counter& skipped() { return skipped_; }
  const core::Logger& logger() const { return logger_; }

 private:
  void loadModel();
  void runWorkerJob();
  void logFailure(const std::exception_ptr& error, const char* text) const;

  const EmbeddingServiceTexts texts_;
  const EmbeddingModelFactory factory_;
  runtime::MetricsRegistry& metrics_;
  const std::chrono::nanoseconds readyWait_;
  core::Logger logger_;
  runtime::Counter& skipped_;
  runtime::Timer& timer_;

  std::once_flag started_;
  std::once_flag stopped_;
  std::atomic<bool> gaugeRegistered_{false};
  runtime::ThreadPool executor_;  // starts its thread with the first job
  std::atomic<bool> workerRunning_{false};
  std::atomic<bool> shuttingDown_{false};
  std::atomic<bool> dropWithoutModelSaid_{false};

  runtime::Promise<void> readyPromise_;
  runtime::Future<void> ready_ = readyPromise_.future();
  std::mutex modelLock_;  // the hand-over of a loaded model against shutdown
  core::SharedSlot<std::shared_ptr<EmbeddingModel>> model_;
};

}  // namespace tavo::tracking
