#pragma once

#include <opencv2/core/mat.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "detection/embedding/embedding.h"
#include "tracking/embedding_tasks.h"

namespace tavo::db {
class FaceIdRepository;
}

namespace tavo::tracking {

// What the person tracker asks of the face-recognition service: queue a crop, embed one directly (learning a
// target's face) and reach the stored face identities. Scheduling only enqueues; the result is written into the
// person later, on the service's worker.
class FaceRecognitionService {
 public:
  virtual ~FaceRecognitionService() = default;

  // Starts loading the model; the application calls it the first time a person tracker is built. Later calls
  // change nothing.
  virtual void init() {}
  virtual void scheduleFaceRecognition(FaceRecognitionTask task) = 0;
  // The face embedding of the crop, on the caller's thread; none on any failure. May wait for the model to load.
  virtual std::optional<detection::embedding::Embedding> embed(const cv::Mat& crop) = 0;
  // The lasting message of a model that failed to load; none while it loads or works.
  virtual std::optional<std::string> getAssetLoadErrorMessage() const { return std::nullopt; }
  virtual db::FaceIdRepository& getFaceIdRepository() = 0;
  // Final: later tasks are dropped and the model is closed.
  virtual void shutdown() {}
};

// What the person tracker asks of the re-identification service: queue a crop, whose embedding the worker adds
// to the person's identity.
class ReIdService {
 public:
  virtual ~ReIdService() = default;

  virtual void init() {}
  virtual void scheduleReIdTask(ReIdTask task) = 0;
  virtual std::optional<detection::embedding::Embedding> embed(const cv::Mat& crop) = 0;
  virtual void shutdown() {}
};

// The services where no embedding model is wanted (benchmarks, tests of other parts): every task is dropped and
// nothing is embedded, as a service without a loaded model does.
class DroppingFaceRecognitionService final : public FaceRecognitionService {
 public:
  void scheduleFaceRecognition(FaceRecognitionTask) override {}
  std::optional<detection::embedding::Embedding> embed(const cv::Mat&) override { return std::nullopt; }
  // Never reached: learning stops when no face could be embedded.
  db::FaceIdRepository& getFaceIdRepository() override { throw std::logic_error("No face identity store"); }
};

class DroppingReIdService final : public ReIdService {
 public:
  void scheduleReIdTask(ReIdTask) override {}
  std::optional<detection::embedding::Embedding> embed(const cv::Mat&) override { return std::nullopt; }
};

}  // namespace tavo::tracking
