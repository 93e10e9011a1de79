/*
 * Sets up multi-person pose estimation on the shared prediction framework, one estimator per
 * worker, and builds the real-person check on top of it. The check cuts an enlarged region out of
 * the frame, schedules it like any other frame and judges the dominant pose once the answer
 * arrives. An answer without a result counts as no person.
 */
#include "prediction/pose_estimation_service.h"

#include "detection/pose/onnx_pose_estimator.h"
#include "prediction/model_factory.h"

namespace tavo::prediction {
namespace {

PredictionServiceSettings poseSettings(std::chrono::nanoseconds firstWorkerTimeout,
                                       std::chrono::nanoseconds extraWorkerTimeout) {
  return {.predictorName = "poseEstimation",
          .predictorType = PredictorType::POSE_MULTI,
          .poolSize = 1,
          .firstWorkerTimeout = firstWorkerTimeout,
          .extraWorkerTimeout = extraWorkerTimeout};
}

// Gives a future that is already done, so the caller sees the same type whether or not a
// prediction was scheduled.
runtime::Future<bool> answeredWith(bool value) {
  runtime::Promise<bool> promise;
  promise.setValue(value);
  return promise.future();
}

}  // namespace

PredictorFactory<PoseDetector> poseEstimatorFactory(detection::onnx::OnnxService& onnx) {
  // The factory holds a reference: the inference service must outlive it.
  return modelFactory<PoseDetector>([&onnx] { return onnx.createPoseEstimator(); }, "Could not create PoseEstimator");
}

PoseEstimationService::PoseEstimationService(detection::onnx::OnnxService& onnx, runtime::Executor& responses,
                                             runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch)
    : PoseEstimationService(poseEstimatorFactory(onnx), responses, metrics, stopwatch) {}

PoseEstimationService::PoseEstimationService(PredictorFactory<PoseDetector> factory, runtime::Executor& responses,
                                             runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch,
                                             std::chrono::nanoseconds firstWorkerTimeout,
                                             std::chrono::nanoseconds extraWorkerTimeout)
    : AbstractPredictionService(poseSettings(firstWorkerTimeout, extraWorkerTimeout),
                                std::make_unique<OnePredictorPerWorkerManager<PoseDetector>>(std::move(factory)),
                                responses, metrics, stopwatch) {}

PoseEstimationService::~PoseEstimationService() {
  // Before this object's part is gone: workers may still ask for its message.
  destroy();
}

runtime::Future<bool> PoseEstimationService::verifyRealPerson(const input::VideoFramePtr& frame,
                                                              const detection::BoundingBox& boundingBox) {
  const cv::Mat& image = frame->frame();
  // The region must lie inside the image, because cv::Mat throws when asked for a part beyond its
  // edges; hence the image size is passed along.
  const cv::Rect region = boundingBox.scaled(1.2f, 1.2f).toCVRect(image.cols, image.rows);
  // An empty crop would reach the estimator as a frame without pixels.
  if (region.width <= 0 || region.height <= 0) return answeredWith(false);
  // image(region) is a view on the frame's pixels, not a copy. The original timestamp gives the
  // crop the frame's place in the oldest-first order.
  auto crop = input::makeVideoFrame(image(region), frame->timestamp());
  // With device -1 a waiting crop is not replaced by a later one, so several checks can wait side
  // by side. The callback reaches logger_ through this, so the service must still exist when it
  // runs.
  return schedulePrediction(crop, -1).then([this](const Response& response) {
    if (!response.result) return false;
    const auto dominant = response.result->getDominantPose();
    if (!dominant) return false;
    const auto& body = *dominant->boundingBox();
    const float bodyScore = body.score();
    const float faceScore = dominant->getFaceBoundingBox().score();
    // Coordinates are relative to the crop, so the area is a share of it: a box from (0, 0) to (1,
    // 0.6) gives 0.6.
    const float area = (body.xMax() - body.xMin()) * (body.yMax() - body.yMin());
    logger_.info("Real person check: body score = %f, face score = %f, area = %f", bodyScore, faceScore, area);
    // The scores are compared as doubles: 0.45f widens to about 0.449999988 and so fails both the
    // >= and the > test. An area of exactly 0.5 fails as well.
    return static_cast<double>(bodyScore) >= 0.45 && area > 0.5f && static_cast<double>(faceScore) > 0.45;
  });
}

}  // namespace tavo::prediction
