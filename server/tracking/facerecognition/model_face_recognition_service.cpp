#include "tracking/facerecognition/model_face_recognition_service.h"

#include "tracking/person.h"

namespace tavo::tracking::facerecognition {
namespace {

constexpr EmbeddingServiceTexts kTexts{
    .poolName = "faceid",
    .queueGauge = "faceRecognitionQueue",
    .skippedCounter = "faceRecognitionSkipped",
    .timer = "faceRecognition",
    .timerDescription = "Time to run a single face recognition prediction.",
    .initializing = "Initializing face recognizer...",
    .initialized = "Face recognizer initialized.",
    .createFailed = "Could not create face recognizer",
    .closeAfterShutdownFailed = "Could not close face recognizer initialized during shutdown",
    .closing = "Closing face recognizer",
    .closeFailed = "Could not close face recognizer",
    .initializationFailed = "Face recognizer initialization failed.",
    .readyTimeout = "Timeout waiting for face recognizer initialization.",
    .embedFailed = "Face recognition failed",
    .workerFailed = "Face recognition worker failed",
    .modelMissing = "Face recognizer is unexpectedly null.",
};

}  // namespace

ModelFaceRecognitionService::ModelFaceRecognitionService(EmbeddingModelFactory factory,
                                                         runtime::MetricsRegistry& metrics,
                                                         db::FaceIdRepository& repository, core::Stopwatch& stopwatch,
                                                         std::chrono::nanoseconds readyWait)
    : EmbeddingModelWorker(kTexts, std::move(factory), metrics, "tavo.tracking.facerecognition", readyWait),
      repository_(repository),
      stopwatch_(stopwatch) {}

ModelFaceRecognitionService::~ModelFaceRecognitionService() {
  shutdown();
}

bool ModelFaceRecognitionService::precedes(const FaceRecognitionTask& a, const FaceRecognitionTask& b) {
  if (a.target == b.target) return a.timestamp > b.timestamp;
  if (a.identityUnclear != b.identityUnclear) return a.identityUnclear;
  return a.timestamp > b.timestamp;
}

void ModelFaceRecognitionService::scheduleFaceRecognition(FaceRecognitionTask task) {
  if (isShuttingDown()) return;
  if (!isModelLoaded()) {
    if (firstDropWithoutModel()) {
      logger().warn("Face recognizer not (yet) available, skipping face recognition task.");
    }
    return;
  }
  queue_.put(std::move(task));
  startWorker();
}

bool ModelFaceRecognitionService::drainQueue() {
  while (!isShuttingDown()) {
    auto next = queue_.take();
    if (!next) return true;
    const FaceRecognitionTask& task = next->first;
    logger().debug("Received face recognition task, %d tasks left.", static_cast<int>(next->second));
    if (task.target == nullptr) continue;
    if (task.target->lastFaceEmbeddingUpdate() > task.timestamp) {
      logger().info("Skipping outdated face recognition task.");
      skipped().increment();
      continue;
    }
    if (!isModelLoaded()) {
      logger().error("Face recognizer not available, ending worker.");
      return false;
    }
    const auto embedding = embed(task.face);
    if (!embedding) continue;
    task.target->updateFaceEmbedding(*embedding, stopwatch_.nanoTime());
    const auto average = task.target->getFaceEmbedding();
    task.target->setFaceId(repository_.findClosest(average->vector(), true));
  }
  return false;
}

std::optional<std::string> ModelFaceRecognitionService::getAssetLoadErrorMessage() const {
  core::MutexLock lock(messageMutex_);
  return assetLoadErrorMessage_;
}

void ModelFaceRecognitionService::onModelLoaded() {
  core::MutexLock lock(messageMutex_);
  assetLoadErrorMessage_.reset();
}

void ModelFaceRecognitionService::onModelLoadFailed() {
  core::MutexLock lock(messageMutex_);
  assetLoadErrorMessage_ = std::string(kAssetLoadErrorMessage);
}

}  // namespace tavo::tracking::facerecognition
