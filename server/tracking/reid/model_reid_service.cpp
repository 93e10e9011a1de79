/*
 * Turns body crops into embeddings on a background worker and adds them to the identity of the
 * person they were cut from. Scheduling queues a task and starts the worker, which drains the
 * queue in the order given by precedes until it is empty, the model is missing or shutdown begins.
 * Because identities can move between people meanwhile, each task carries the identity state of
 * its crop and is compared with the person's present state before and after embedding.
 */
#include "tracking/reid/model_reid_service.h"

#include "tracking/identity.h"
#include "tracking/person.h"

namespace tavo::tracking::reid {
namespace {

constexpr EmbeddingServiceTexts kTexts{
    .poolName = "reid",
    .queueGauge = "reIdQueue",
    .skippedCounter = "reIdSkipped",
    .timer = "reId",
    .timerDescription = "Time to run a single Re-ID prediction.",
    .initializing = "Initializing re-id embedder...",
    .initialized = "Re-id embedder initialized.",
    .createFailed = "Could not create re-id embedder",
    .closeAfterShutdownFailed = "Could not close re-id embedder initialized during shutdown",
    .closing = "Closing re-id embedder",
    .closeFailed = "Could not close re-id embedder",
    .initializationFailed = "Re-id embedder initialization failed.",
    .readyTimeout = "Timeout waiting for re-id embedder initialization.",
    .embedFailed = "ReID embedding failed",
    .workerFailed = "Re-id worker failed",
    .modelMissing = nullptr,
};

}  // namespace

ModelReIdService::ModelReIdService(EmbeddingModelFactory factory, runtime::MetricsRegistry& metrics,
                                   std::chrono::nanoseconds readyWait)
    : EmbeddingModelWorker(kTexts, std::move(factory), metrics, "tavo.tracking.reid", readyWait) {}

// Shuts down while this class is still whole; by the time the base destructor runs, the derived
// part is gone.
ModelReIdService::~ModelReIdService() {
  shutdown();
}

// Two crops of one person are compared by confidence alone, so 0.9 goes before 0.6 even if it is
// older. Between different people an uncertain identity goes first, then the newer crop.
bool ModelReIdService::precedes(const ReIdTask& a, const ReIdTask& b) {
  if (a.target == b.target) return a.confidence > b.confidence;
  if (a.identityUncertain != b.identityUncertain) return a.identityUncertain;
  return a.timestamp > b.timestamp;
}

void ModelReIdService::scheduleReIdTask(ReIdTask task) {
  if (isShuttingDown()) return;
  // Without a model the task is dropped, not kept for later, and only the first drop is logged so
  // that a slow start does not flood the log.
  if (!isModelLoaded()) {
    if (firstDropWithoutModel()) logger().warn("Re-id embedder not (yet) available, skipping re-id task.");
    return;
  }
  queue_.put(std::move(task));
  startWorker();
}

bool ModelReIdService::isOutdated(const ReIdTask& task) const {
  const auto identity = task.target->getIdentity();
  // A crop taken while the identity was certain is not used once it has become uncertain. One
  // taken during the uncertainty still counts, as it can help to settle it.
  if (identity != nullptr && identity->isUncertain() && !task.identityUncertain) return true;
  return task.target->getLastIdentityChange() > task.lastIdentityChange;
}

bool ModelReIdService::drainQueue() {
  while (!isShuttingDown()) {
    auto next = queue_.take();
    // True means the queue ran empty; the other exits, a missing model and shutdown, return false.
    if (!next) return true;
    const ReIdTask& task = next->first;
    logger().debug("Received re-id task, %d tasks left.", static_cast<int>(next->second));
    // Must precede the outdated check, which dereferences the target.
    if (task.target == nullptr) continue;
    if (isOutdated(task)) {
      logger().info("Skipping outdated re-id task.");
      skipped().increment();
      continue;
    }
    if (!isModelLoaded()) {
      logger().error("Re-id embedder not available, ending worker.");
      return false;
    }
    const auto embedding = embed(task.image);
    if (!embedding) continue;
    // The identity may have changed while the crop was embedded: it would then go to someone else's memory.
    if (task.target->getLastIdentityChange() > task.lastIdentityChange) {
      logger().info("Skipping outdated re-id task.");
      skipped().increment();
      continue;
    }
    const auto identity = task.target->getIdentity();
    // Stored under the time of the crop, not the time the embedding was finished.
    if (identity != nullptr) identity->addReIdEmbedding(*embedding, task.timestamp);
  }
  return false;
}

}  // namespace tavo::tracking::reid
