#include "tracking/embedding_model_worker.h"

#include <stdexcept>
#include <string>

#include "core/interruption.h"
#include "prediction/abstract_prediction_service.h"

namespace tavo::tracking {

EmbeddingModelWorker::EmbeddingModelWorker(const EmbeddingServiceTexts& texts, EmbeddingModelFactory factory,
                                           runtime::MetricsRegistry& metrics, const char* loggerName,
                                           std::chrono::nanoseconds readyWait)
    : texts_(texts),
      factory_(std::move(factory)),
      metrics_(metrics),
      readyWait_(readyWait),
      logger_(loggerName),
      skipped_(metrics.counter(texts.skippedCounter)),
      timer_(metrics.timer(texts.timer)),
      executor_({.name = texts.poolName, .threads = 1, .threadName = [name = std::string(texts.poolName)](int) {
                   return name;
                 }}) {
  metrics.describe(texts.timer, texts.timerDescription);
}

EmbeddingModelWorker::~EmbeddingModelWorker() = default;

void EmbeddingModelWorker::startModelLoad() {
  std::call_once(started_, [this] {
    if (shuttingDown_.load()) return;
    metrics_.gauge(texts_.queueGauge, [this] { return static_cast<double>(queuedTasks()); });
    gaugeRegistered_.store(true);
    try {
      executor_.execute([this] { loadModel(); });
    } catch (const std::exception& error) {
      logger_.error(error, texts_.createFailed);
      readyPromise_.setError(std::current_exception());
    }
  });
}

void EmbeddingModelWorker::loadModel() {
  logger_.info(texts_.initializing);
  try {
    std::shared_ptr<EmbeddingModel> model = factory_();
    if (!model) throw std::logic_error("The model factory made no model");
    std::lock_guard lock(modelLock_);
    if (shuttingDown_.load()) {
      model->close();
      return;
    }
    model_.store(std::move(model));
    onModelLoaded();
    readyPromise_.setValue();
    logger_.info(texts_.initialized);
  } catch (...) {
    const auto error = std::current_exception();
    if (prediction::isModelLoadFailure(error)) {
      {
        std::lock_guard lock(modelLock_);
        onModelLoadFailed();
      }
      logFailure(error, texts_.createFailed);
    } else {
      logFailure(error, texts_.closeAfterShutdownFailed);
    }
    readyPromise_.setError(error);
  }
}

void EmbeddingModelWorker::startWorker() {
  if (workerRunning_.exchange(true)) return;
  try {
    executor_.execute([this] { runWorkerJob(); });
  } catch (const std::exception&) {
    workerRunning_.store(false);  // only while the pool closes
  }
}

void EmbeddingModelWorker::runWorkerJob() {
  while (true) {
    bool drained = false;
    try {
      drained = drainQueue();
    } catch (const core::InterruptedError&) {
      // Shutdown closed the pool.
    } catch (...) {
      logFailure(std::current_exception(), texts_.workerFailed);
    }
    workerRunning_.store(false);
    // A task queued after the loop's last look would otherwise wait for the next scheduling call. A loop that
    // ended for another reason leaves its tasks to that call.
    if (!drained || shuttingDown_.load() || queuedTasks() == 0 || workerRunning_.exchange(true)) return;
  }
}

std::optional<detection::embedding::Embedding> EmbeddingModelWorker::embedCrop(const cv::Mat& crop) {
  return timer_.recordCallable([&]() -> std::optional<detection::embedding::Embedding> {
    try {
      if (!ready_.waitFor(readyWait_)) {
        logger_.warn(texts_.readyTimeout);
        return std::nullopt;
      }
      if (ready_.hasError()) {
        logFailure(ready_.error(), texts_.initializationFailed);
        return std::nullopt;
      }
      const std::shared_ptr<EmbeddingModel> model = model_.load();
      if (!model) {
        if (texts_.modelMissing != nullptr) logger_.error(texts_.modelMissing);
        return std::nullopt;
      }
      return model->predict(crop);
    } catch (const core::InterruptedError&) {
      return std::nullopt;  // the stop stays requested, so the caller's next wait ends too
    } catch (...) {
      logFailure(std::current_exception(), texts_.embedFailed);
      return std::nullopt;
    }
  });
}

void EmbeddingModelWorker::stopModelAndWorker() {
  std::call_once(stopped_, [this] {
    shuttingDown_.store(true);
    (void)executor_.close();
    clearQueue();
    if (gaugeRegistered_.load()) metrics_.removeGauge(texts_.queueGauge);
    std::lock_guard lock(modelLock_);
    const std::shared_ptr<EmbeddingModel> model = model_.load();
    if (!model) return;
    logger_.info(texts_.closing);
    try {
      model->close();
    } catch (...) {
      logFailure(std::current_exception(), texts_.closeFailed);
    }
    model_.store(nullptr);
  });
}

void EmbeddingModelWorker::logFailure(const std::exception_ptr& error, const char* text) const {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& cause) {
    logger_.error(cause, text);
  } catch (...) {
    logger_.error("%s: unknown error", text);
  }
}

}  // namespace tavo::tracking
