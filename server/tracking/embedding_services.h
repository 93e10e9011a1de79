#pragma once

#include <optional>
#include <string>

#include "tracking/embedding_tasks.h"

namespace tavo::tracking {

// What the person tracker asks of the face-recognition service: queue a crop. Scheduling only enqueues; the
// result is written into the person later, on the service's worker.
class FaceRecognitionService {
 public:
  virtual ~FaceRecognitionService() = default;

  virtual void scheduleFaceRecognition(FaceRecognitionTask task) = 0;
  // The lasting message of a model that failed to load; none while it loads or works.
  virtual std::optional<std::string> getAssetLoadErrorMessage() const { return std::nullopt; }
};

// What the person tracker asks of the re-identification service: queue a crop, whose embedding the worker adds
// to the person's identity.
class ReIdService {
 public:
  virtual ~ReIdService() = default;

  virtual void scheduleReIdTask(ReIdTask task) = 0;
};

// The services while no embedding model is available: every task is dropped, as a service without a loaded
// model drops them.
class DroppingFaceRecognitionService final : public FaceRecognitionService {
 public:
  void scheduleFaceRecognition(FaceRecognitionTask) override {}
};

class DroppingReIdService final : public ReIdService {
 public:
  void scheduleReIdTask(ReIdTask) override {}
};

}  // namespace tavo::tracking
