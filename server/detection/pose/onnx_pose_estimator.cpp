/*
 * Runs the pose model on one frame at a time. predict checks the frame, takes the prediction lock,
 * has preprocessFrame fit the picture into a black canvas of the model's input size, runs the
 * session and decodes the output with the mapper that belongs to that canvas. Canvas, mapper and
 * input buffer are reused between calls, which is why the lock covers the whole prediction. The
 * last result has its own mutex, so reading it does not wait for a running inference.
 */
#include "detection/pose/onnx_pose_estimator.h"

#include <opencv2/imgproc.hpp>

#include <stdexcept>
#include <string>

namespace tavo::detection::pose {

OnnxPoseEstimator::OnnxPoseEstimator(const std::filesystem::path& modelPath,
                                     std::shared_ptr<onnx::OnnxEnvironment> environment,
                                     const Ort::SessionOptions& sessionOptions,
                                     std::shared_ptr<onnx::ONNXPreferences> onnxPreferences, core::Stopwatch& stopwatch)
    : OnnxInterpreter(modelPath, std::move(environment), sessionOptions, std::move(onnxPreferences)),
      stopwatch_(stopwatch) {
  logger_.info("Created new pose estimator");
}

// Returns a copy; empty until a first prediction has succeeded, and unchanged by one that fails.
std::optional<PoseEstimatorResult> OnnxPoseEstimator::getLastResult() const {
  core::MutexLock lock(lastResultMutex_);
  return lastResult_;
}

PoseEstimatorResult OnnxPoseEstimator::predict(const cv::Mat& frame) {
  if (closed_.load()) throw std::logic_error("PoseEstimator is already closed.");
  // Frames without pixels would divide by zero in the crop; another pixel type would leave the canvas black.
  if (frame.empty() || frame.cols <= 0 || frame.rows <= 0) {
    throw std::invalid_argument("The pose estimator needs a frame with pixels");
  }
  if (frame.type() != CV_8UC3) throw std::invalid_argument("The pose estimator needs an 8-bit 3-channel BGR frame");

  std::lock_guard lock(lock_);
  // A prediction that passed the test above while close() waited for the lock must not touch the released session.
  if (closed_.load()) throw std::logic_error("PoseEstimator is already closed.");
  // Started after the lock is taken, so the logged time leaves out the wait for other predictions.
  auto start = stopwatch_.nanoTime();

  preprocessFrame(frame);
  // The canvas takes its width and height from the model but always has three channels, so in
  // effect this stops a model that wants another channel count.
  if (resizedFloatFrame_.rows != getInputHeight() || resizedFloatFrame_.cols != getInputWidth() ||
      resizedFloatFrame_.channels() != getInputChannels()) {
    throw std::logic_error("Resized frame has unexpected size: w=" + std::to_string(resizedFloatFrame_.cols) +
                           ", h=" + std::to_string(resizedFloatFrame_.rows) +
                           ", c=" + std::to_string(resizedFloatFrame_.channels()));
  }

  std::vector<float> output;
  try {
    const auto* pixels = resizedFloatFrame_.ptr<float>(0);
    // convertTo allocated this matrix as a whole, so its rows lie end to end and can be copied as
    // one block: 256 x 256 x 3 gives 196608 floats.
    input_.assign(pixels, pixels + resizedFloatFrame_.total() * static_cast<std::size_t>(resizedFloatFrame_.channels()));
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The tensor borrows input_'s memory instead of copying it, so input_ must stay untouched
    // until run returns.
    auto tensor = Ort::Value::CreateTensor<float>(memory, input_.data(), input_.size(), inputShape_.data(),
                                                  inputShape_.size());
    auto outputs = run(tensor);
    output = onnx::readFloatOutput(outputs.at(0)).values;
  } catch (const Ort::Exception&) {
    throw onnx::OnnxModelException("Inference failed.", std::current_exception());
  }

  std::vector<std::int32_t> shape;
  // This is the shape the model declares, not the one of the returned values: a model declaring
  // eight rows but returning six is refused with std::invalid_argument.
  for (auto dimension : getOutputDimensions(0)) shape.push_back(static_cast<std::int32_t>(dimension));
  PoseEstimatorResult result(output, shape, *coordinateMapper_, cv::Size2d(frame.cols, frame.rows));
  {
    core::MutexLock resultLock(lastResultMutex_);
    lastResult_ = result;
  }
  if (logger_.isEnabled(spdlog::level::debug)) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(stopwatch_.elapsedTime(start));
    logger_.debug("Prediction took %lldms", static_cast<long long>(elapsed.count()));
  }
  return result;
}

void OnnxPoseEstimator::preprocessFrame(const cv::Mat& frame) {
  const int w = frame.cols;
  const int h = frame.rows;
  const int width = getInputWidth();
  const int height = getInputHeight();
  // A new frame size moves the bars, so the canvas must start black again or the old picture would
  // show in them; the mapper is renewed with it.
  if (w != lastFrameWidth_ || h != lastFrameHeight_ || !coordinateMapper_) {
    lastFrameWidth_ = w;
    lastFrameHeight_ = h;
    resizedFrame_ = cv::Mat(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
    resizedFloatFrame_ = cv::Mat();
    // Compares the two aspect ratios by cross-multiplying, without division. 1280 x 720 into 256 x
    // 256 gives a picture 144 high starting at row 56; with 719 rows it is 143 high, leaving 56
    // black rows above and 57 below.
    if (height * w > width * h) {  // wider than the model input: bars above and below
      int cropHeight = static_cast<int>(static_cast<float>(h) * (static_cast<float>(width) / static_cast<float>(w)));
      imageCrop_ = cv::Rect(0, (height - cropHeight) / 2, width, cropHeight);
    } else {
      int cropWidth = static_cast<int>(static_cast<float>(height) / static_cast<float>(h) * static_cast<float>(w));
      imageCrop_ = cv::Rect((width - cropWidth) / 2, 0, cropWidth, height);
    }
    coordinateMapper_ = CoordinatePadder{width, height, imageCrop_.x, imageCrop_.y, imageCrop_.width, imageCrop_.height};
  }
  // Resizing into the region keeps the bars black from when the canvas was made.
  cv::Mat region = resizedFrame_(imageCrop_);
  // The region already has the target size and type, so resize writes into the canvas's own pixels
  // instead of allocating another image.
  cv::resize(frame, region, region.size());
  resizedFrame_.convertTo(resizedFloatFrame_, CV_32F);
}

}  // namespace tavo::detection::pose
