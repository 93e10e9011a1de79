#pragma once

#include <chrono>

#include "runtime/metrics_registry.h"
#include "tracking/embedding_model_worker.h"
#include "tracking/embedding_services.h"

namespace tavo::tracking::reid {

// The application's re-identification: whole-person crops from the person trackers are embedded on the "reid"
// thread and added to the person's identity, which recognises the person after a crossing or a return. A crop is
// outdated (skipped and counted) once its person's identity changed, or became uncertain, after it was taken.
class ModelReIdService final : public ReIdService, public EmbeddingModelWorker {
 public:
  static constexpr std::chrono::nanoseconds kReadyWait = std::chrono::seconds(5);

  ModelReIdService(EmbeddingModelFactory factory, runtime::MetricsRegistry& metrics,
                   std::chrono::nanoseconds readyWait = kReadyWait);
  ~ModelReIdService() override;

  // The queue's order: a's person equal to b's, the higher box score first; else the crop whose identity was
  // uncertain; else the newer crop.
  static bool precedes(const ReIdTask& a, const ReIdTask& b);

  // ReIdService
  void init() override { startModelLoad(); }
  void scheduleReIdTask(ReIdTask task) override;
  std::optional<detection::embedding::Embedding> embed(const cv::Mat& crop) override { return embedCrop(crop); }
  void shutdown() override { stopModelAndWorker(); }

 private:
  // EmbeddingModelWorker
  bool drainQueue() override;
  std::size_t queuedTasks() const override { return queue_.size(); }
  void clearQueue() override { queue_.clear(); }

  bool isOutdated(const ReIdTask& task) const;

  EmbeddingTaskQueue<ReIdTask> queue_{&ModelReIdService::precedes};
};

}  // namespace tavo::tracking::reid
