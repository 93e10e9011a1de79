#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "core/mutex.h"
#include "core/stopwatch.h"
#include "db/face_id_repository.h"
#include "runtime/metrics_registry.h"
#include "tracking/embedding_model_worker.h"
#include "tracking/embedding_services.h"

namespace tavo::tracking::facerecognition {

// The application's face recognition: face crops from the person trackers are embedded on the "faceid" thread,
// folded into the person's running-average face, and the person gets the stored face identity nearest to that
// average (a new temporary "New Person" when none is near). Tasks are taken newest first per person, so only a
// person's freshest crop is embedded; older ones are skipped as outdated and counted. The person tracker also
// embeds the crops of a learned target face directly.
class ModelFaceRecognitionService final : public FaceRecognitionService, public EmbeddingModelWorker {
 public:
  static constexpr std::string_view kAssetLoadErrorMessage =
      "Asset not found (face id). Please check for Antivirus blocks or reinstall TavoSuite.";
  static constexpr std::chrono::nanoseconds kReadyWait = std::chrono::seconds(5);

  // The collaborators must outlive the service.
  ModelFaceRecognitionService(EmbeddingModelFactory factory, runtime::MetricsRegistry& metrics,
                              db::FaceIdRepository& repository, core::Stopwatch& stopwatch,
                              std::chrono::nanoseconds readyWait = kReadyWait);
  ~ModelFaceRecognitionService() override;

  // The queue's order: a's person equal to b's, the newer crop first; else the crop whose identity was unclear;
  // else the newer crop.
  static bool precedes(const FaceRecognitionTask& a, const FaceRecognitionTask& b);

  // FaceRecognitionService
  void init() override { startModelLoad(); }
  // Drops the task after shutdown (silently) and while no model is loaded (with a warning).
  void scheduleFaceRecognition(FaceRecognitionTask task) override;
  // Waits up to readyWait for the model to load.
  std::optional<detection::embedding::Embedding> embed(const cv::Mat& crop) override { return embedCrop(crop); }
  std::optional<std::string> getAssetLoadErrorMessage() const override;
  db::FaceIdRepository& getFaceIdRepository() override { return repository_; }
  void shutdown() override { stopModelAndWorker(); }

 private:
  // EmbeddingModelWorker
  bool drainQueue() override;
  std::size_t queuedTasks() const override { return queue_.size(); }
  void clearQueue() override { queue_.clear(); }
  void onModelLoaded() override;
  void onModelLoadFailed() override;

  db::FaceIdRepository& repository_;
  core::Stopwatch& stopwatch_;
  EmbeddingTaskQueue<FaceRecognitionTask> queue_{&ModelFaceRecognitionService::precedes};
  mutable core::Mutex messageMutex_;
  std::optional<std::string> assetLoadErrorMessage_ TAVO_GUARDED_BY(messageMutex_);
};

}  // namespace tavo::tracking::facerecognition
