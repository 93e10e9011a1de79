#include "detection/cutdetection/cut_detector.h"

#include <opencv2/imgproc.hpp>

#include "core/interruption.h"

namespace tavo::detection::cutdetection {

std::string CutDetectorResult::toString() const {
  return "CutDetectorResult[result=" + std::string(detection::toString(result())) + "]";
}

CutDetector::CutDetector() : openingKernel_(cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(11, 11))) {}

cv::Mat CutDetector::preprocess(const cv::Mat& frame) {
  cv::Mat resized;
  cv::resize(frame, resized, cv::Size(kDefaultWidth, kDefaultHeight), 0, 0, cv::INTER_LINEAR);
  cv::Mat grey;
  cv::cvtColor(resized, grey, resized.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  cv::Mat blurred;
  cv::GaussianBlur(grey, blurred, cv::Size(21, 21), 0);
  return blurred;
}

double CutDetector::difference(const cv::Mat& current, const cv::Mat& previous) const {
  cv::Mat delta;
  cv::absdiff(current, previous, delta);
  cv::Mat mask;
  cv::threshold(delta, mask, 14, 255, cv::THRESH_BINARY);
  cv::Mat opened;
  // A constant border of 0: outside the picture counts as unchanged, so edge strips are opened away too.
  cv::morphologyEx(mask, opened, cv::MORPH_OPEN, openingKernel_, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                   cv::Scalar(0));
  return cv::mean(opened)[0] / 255.0;
}

cv::Mat CutDetector::lastImage() const {
  std::lock_guard lock(lastImageMutex_);
  return lastImage_;
}

std::optional<CutDetectorResult> CutDetector::predict(const cv::Mat& frame) {
  const cv::Mat pre = preprocess(frame);
  cv::Mat previous = lastImage();
  if (previous.empty() || previous.size() != pre.size()) {
    std::lock_guard lock(lastImageMutex_);
    lastImage_ = pre;
    previous = pre;
  }
  const double d = difference(pre, previous);

  std::unique_lock lock(predictionLock_, std::defer_lock);
  try {
    if (!lock.try_lock_for(std::chrono::milliseconds(kPredictionTimeoutMs))) {
      logger_.warn("Lock acquire timeout, skipping prediction.");
      return std::nullopt;
    }
  } catch (const core::InterruptedError&) {
    // The stop stays requested for the caller to see.
    logger_.warn("Interrupted");
    return std::nullopt;
  }
  classify(d, pre);
  lastDiff_ = d;
  {
    std::lock_guard imageLock(lastImageMutex_);
    lastImage_ = pre.clone();
  }
  return lastResult_;
}

std::optional<CutDetectorResult> CutDetector::getLastResult() const {
  std::lock_guard lock(predictionLock_);
  return lastResult_;
}

VideoCutState CutDetector::classify(double d, const cv::Mat& pre) {
  const double p = lastDiff_;
  const double largest = lastDifferences_.reduce(0.0, [](double a, double b) { return std::max(a, b); });
  if (p >= 0) lastDifferences_.push(p);
  const std::int32_t n = lastDifferences_.size();
  const double sum = lastDifferences_.reduce(0.0, [](double a, double b) { return a + b; });

  VideoCutState state;
  if (d < 0.0001 && ((!lastFrameWasAnimation_ && largest < 0.001 && p > 0.003) || (p > 0.1 && p > 2 * largest))) {
    state = VideoCutState::CUT;
    lastDifferences_.clear();
    lastFrameWasAnimation_ = false;
  } else if (n >= 5 && sum / n > 0.001) {
    state = VideoCutState::ANIMATION;
    lastFrameWasAnimation_ = true;
  } else {
    state = cv::mean(pre)[0] < 2.0 ? VideoCutState::BLACK : VideoCutState::NONE;
    lastFrameWasAnimation_ = false;
  }
  lastResult_.emplace(state);
  return state;
}

}  // namespace tavo::detection::cutdetection
