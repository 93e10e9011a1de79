#include "tracking/testing/tracking_fakes.h"

#include <stdexcept>

#include "detection/pose/key_point_location.h"

namespace tavo::tracking::testing {
namespace {

using detection::KeyPoint;
using detection::pose::KeyPointLocation;
using L = KeyPointLocation;

struct Offset {
  KeyPointLocation location;
  float dx;
  float dy;
};

// A person facing the camera at scale 1, relative to the head's x and the top of the box.
constexpr Offset kStanding[] = {
    {L::NOSE, 0.0f, 0.08f},
    {L::LEFT_EYE, 0.02f, 0.06f},
    {L::RIGHT_EYE, -0.02f, 0.06f},
    {L::LEFT_EAR, 0.05f, 0.07f},
    {L::RIGHT_EAR, -0.05f, 0.07f},
    {L::LEFT_SHOULDER, 0.1f, 0.23f},
    {L::RIGHT_SHOULDER, -0.1f, 0.23f},
    {L::LEFT_ELBOW, 0.15f, 0.38f},
    {L::RIGHT_ELBOW, -0.15f, 0.38f},
    {L::LEFT_WRIST, 0.16f, 0.5f},
    {L::RIGHT_WRIST, -0.16f, 0.5f},
    {L::LEFT_HIP, 0.07f, 0.53f},
    {L::RIGHT_HIP, -0.07f, 0.53f},
    {L::LEFT_KNEE, 0.07f, 0.68f},
    {L::RIGHT_KNEE, -0.07f, 0.68f},
    {L::LEFT_ANKLE, 0.07f, 0.83f},
    {L::RIGHT_ANKLE, -0.07f, 0.83f},
};

bool isFacePoint(KeyPointLocation location) {
  return location == L::LEFT_EYE || location == L::RIGHT_EYE || location == L::LEFT_EAR || location == L::RIGHT_EAR;
}

}  // namespace

detection::pose::Pose syntheticPose(const SyntheticPerson& person) {
  std::vector<KeyPoint> points(detection::pose::kKeyPointCount, KeyPoint(0, 0, 0));
  for (const Offset& offset : kStanding) {
    const float dx = person.backTurned && isFacePoint(offset.location) ? -offset.dx : offset.dx;
    points[detection::pose::ordinal(offset.location)] =
        KeyPoint(person.x + dx * person.scale, person.top + offset.dy * person.scale, person.keyPointScore);
  }
  const float shoulderY = person.top + 0.23f * person.scale;
  if (person.leftWristX) {
    points[detection::pose::ordinal(L::LEFT_WRIST)] = KeyPoint(*person.leftWristX, shoulderY, person.keyPointScore);
  }
  if (person.rightWristX) {
    points[detection::pose::ordinal(L::RIGHT_WRIST)] = KeyPoint(*person.rightWristX, shoulderY, person.keyPointScore);
  }
  const detection::BoundingBox box(person.x - 0.17f * person.scale, person.x + 0.17f * person.scale, person.top,
                                   person.top + 0.85f * person.scale, person.score);
  return {std::move(points), box, 16.0f / 9.0f};
}

std::shared_ptr<const detection::pose::PoseEstimatorResult> syntheticResult(
    const std::vector<SyntheticPerson>& people) {
  std::vector<detection::pose::Pose> poses;
  for (const SyntheticPerson& person : people) poses.push_back(syntheticPose(person));
  return std::make_shared<const detection::pose::PoseEstimatorResult>(std::move(poses), cv::Size2d(640, 360));
}

input::VideoFramePtr syntheticFrame(std::int64_t nanos) {
  return input::makeVideoFrame(cv::Mat(360, 640, CV_8UC3, cv::Scalar(0, 0, 0)), nanos);
}

detection::embedding::Embedding unitEmbedding(std::size_t axis, std::size_t size) {
  std::vector<float> vector(size, 0.0f);
  vector.at(axis) = 1.0f;
  return detection::embedding::Embedding(std::move(vector));
}

void RecordingFaceRecognitionService::scheduleFaceRecognition(FaceRecognitionTask task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

std::optional<detection::embedding::Embedding> RecordingFaceRecognitionService::embed(const cv::Mat& crop) {
  std::lock_guard lock(mutex_);
  crops_.push_back(crop);
  if (nextAnswer_ >= script_.size()) return std::nullopt;
  return script_[nextAnswer_++];
}

db::FaceIdRepository& RecordingFaceRecognitionService::getFaceIdRepository() {
  if (repository_ == nullptr) throw std::logic_error("No face identity store");
  return *repository_;
}

void RecordingFaceRecognitionService::scriptEmbeddings(
    std::vector<std::optional<detection::embedding::Embedding>> answers) {
  std::lock_guard lock(mutex_);
  script_ = std::move(answers);
  nextAnswer_ = 0;
}

std::vector<cv::Mat> RecordingFaceRecognitionService::embeddedCrops() const {
  std::lock_guard lock(mutex_);
  return crops_;
}

std::vector<FaceRecognitionTask> RecordingFaceRecognitionService::tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_;
}

void RecordingFaceRecognitionService::clear() {
  std::lock_guard lock(mutex_);
  tasks_.clear();
}

void RecordingReIdService::scheduleReIdTask(ReIdTask task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

std::vector<ReIdTask> RecordingReIdService::tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_;
}

void RecordingReIdService::clear() {
  std::lock_guard lock(mutex_);
  tasks_.clear();
}

runtime::Future<std::optional<bool>> ScriptedRealPersonCheck::verifyRealPerson(const input::VideoFramePtr&,
                                                                               const detection::BoundingBox&) {
  std::lock_guard lock(mutex_);
  ++calls_;
  pending_.emplace_back();
  return pending_.back().future();
}

std::size_t ScriptedRealPersonCheck::callCount() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<runtime::Promise<std::optional<bool>>> ScriptedRealPersonCheck::takeOldest() {
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return std::nullopt;
  runtime::Promise<std::optional<bool>> oldest = pending_.front();
  pending_.erase(pending_.begin());
  return oldest;
}

bool ScriptedRealPersonCheck::answer(std::optional<bool> real) {
  // Completed outside the lock: the tracker's callback runs on this thread.
  const auto promise = takeOldest();
  return promise && promise->setValue(real);
}

bool ScriptedRealPersonCheck::fail(const std::string& message) {
  const auto promise = takeOldest();
  return promise && promise->setException(std::runtime_error(message));
}

}  // namespace tavo::tracking::testing
