#pragma once

#include <cstddef>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/logging.h"
#include "core/sliding_window.h"
#include "detection/list_result.h"
#include "detection/video_cut_state.h"
#include "runtime/fair_lock.h"

namespace tavo::detection::cutdetection {

// One frame's verdict.
class CutDetectorResult final : public ListResult<VideoCutState> {
 public:
  explicit CutDetectorResult(VideoCutState result) : list_{result} {}

  VideoCutState result() const { return list_.front(); }
  const std::vector<VideoCutState>& list() const override { return list_; }
  // "CutDetectorResult[result=CUT]".
  std::string toString() const;

  friend bool operator==(const CutDetectorResult& a, const CutDetectorResult& b) { return a.result() == b.result(); }

 private:
  std::vector<VideoCutState> list_;
};

// Classifies every frame of a slide or screen feed by how much of it changed against the frame before: a cut is a
// large change followed by a still frame (reported on the still one), an animation a steady run of changes.
// Classic image work on a 640x360 blurred grey picture; one detector per device keeps the history. A detector of
// the prediction services' shape (predict, getLastResult, close) whose predict may skip a frame.
class CutDetector final {
 public:
  static constexpr int kDefaultWidth = 640;
  static constexpr int kDefaultHeight = 360;
  static constexpr int kPredictionTimeoutMs = 500;
  static constexpr std::int32_t kDifferencesLength = 12;

  CutDetector();

  // Any thread. None when the prediction lock was not had within 500 ms or the wait was interrupted.
  // Throws cv::Exception for a frame that is not 3- or 4-channel, before any state changes.
  std::optional<CutDetectorResult> predict(const cv::Mat& frame);
  std::optional<CutDetectorResult> getLastResult() const;
  // Holds nothing to release; a closed detector still works.
  void close() {}

  // The 640x360 grey, blurred picture the detector compares.
  static cv::Mat preprocess(const cv::Mat& frame);
  // The fraction of the picture (0 to 1) that changed between two preprocessed pictures, after the opening
  // removed changes narrower than its 11x11 kernel.
  double difference(const cv::Mat& current, const cv::Mat& previous) const;

 private:
  friend struct CutDetectorTestAccess;

  VideoCutState classify(double d, const cv::Mat& pre);
  cv::Mat lastImage() const;

  core::Logger logger_{"tavo.detection"};
  core::SlidingWindow<double> lastDifferences_{kDifferencesLength};
  mutable runtime::FairLock predictionLock_;
  cv::Mat openingKernel_;
  // Replaced whole, never changed in place; readers copy the header under its own mutex.
  mutable std::mutex lastImageMutex_;
  cv::Mat lastImage_;
  // Under predictionLock_.
  std::optional<CutDetectorResult> lastResult_;
  double lastDiff_ = -1.0;
  bool lastFrameWasAnimation_ = false;
};

}  // namespace tavo::detection::cutdetection
