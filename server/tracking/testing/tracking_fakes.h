#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/face_id_repository.h"
#include "detection/embedding/embedding.h"
#include "detection/pose/pose.h"
#include "detection/pose/pose_estimator_result.h"
#include "input/video_frame.h"
#include "runtime/future.h"
#include "tracking/embedding_services.h"
#include "tracking/real_person_check.h"

namespace tavo::tracking::testing {

// One person of a synthetic frame, standing and facing the camera: the head at (x, top + 0.08 x scale), the
// whole body scale x 0.85 high, every key point scored `keyPointScore`, the box `score`. `backTurned` mirrors
// the face (ears and eyes swap sides), so the head reads as seen from behind. A wrist x stretches that arm out
// sideways at shoulder height (the person's left wrist lies right of the head in the picture).
struct SyntheticPerson {
  float x = 0.5f;
  float top = 0.1f;
  float scale = 1.0f;
  float score = 0.9f;
  float keyPointScore = 0.9f;
  bool backTurned = false;
  std::optional<float> leftWristX{};
  std::optional<float> rightWristX{};
};

detection::pose::Pose syntheticPose(const SyntheticPerson& person);
std::shared_ptr<const detection::pose::PoseEstimatorResult> syntheticResult(const std::vector<SyntheticPerson>& people);
// A black 640 x 360 frame (16:9) at `nanos`.
input::VideoFramePtr syntheticFrame(std::int64_t nanos);
// The unit vector along `axis`: embeddings whose similarities are 1 or 0.
detection::embedding::Embedding unitEmbedding(std::size_t axis, std::size_t size = 4);

// Keep every task they are given, for any thread to look at. embed answers from a script, one entry a call,
// and none once the script is used up; the crops it was given are kept.
class RecordingFaceRecognitionService final : public FaceRecognitionService {
 public:
  RecordingFaceRecognitionService() = default;
  // The store that learning a target's face writes to.
  explicit RecordingFaceRecognitionService(db::FaceIdRepository& repository) : repository_(&repository) {}

  void scheduleFaceRecognition(FaceRecognitionTask task) override;
  std::optional<detection::embedding::Embedding> embed(const cv::Mat& crop) override;
  db::FaceIdRepository& getFaceIdRepository() override;
  std::vector<FaceRecognitionTask> tasks() const;
  void clear();

  void scriptEmbeddings(std::vector<std::optional<detection::embedding::Embedding>> answers);
  std::vector<cv::Mat> embeddedCrops() const;

 private:
  db::FaceIdRepository* repository_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<FaceRecognitionTask> tasks_;
  std::vector<std::optional<detection::embedding::Embedding>> script_;
  std::size_t nextAnswer_ = 0;
  std::vector<cv::Mat> crops_;
};

class RecordingReIdService final : public ReIdService {
 public:
  void scheduleReIdTask(ReIdTask task) override;
  std::optional<detection::embedding::Embedding> embed(const cv::Mat&) override { return std::nullopt; }
  std::vector<ReIdTask> tasks() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<ReIdTask> tasks_;
};

// Each check stays pending until the test answers it (true, false, none) or fails it.
class ScriptedRealPersonCheck final : public RealPersonCheck {
 public:
  runtime::Future<std::optional<bool>> verifyRealPerson(const input::VideoFramePtr& frame,
                                                        const detection::BoundingBox& body) override;

  std::size_t callCount() const;
  // The oldest unanswered check gets the answer; false when none is waiting.
  bool answer(std::optional<bool> real);
  bool fail(const std::string& message);

 private:
  std::optional<runtime::Promise<std::optional<bool>>> takeOldest();

  mutable std::mutex mutex_;
  std::vector<runtime::Promise<std::optional<bool>>> pending_;
  std::size_t calls_ = 0;
};

}  // namespace tavo::tracking::testing
