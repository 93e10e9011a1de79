#include "detection/cutdetection/cut_detector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <thread>

#include "core/interruption.h"

namespace tavo::detection::cutdetection {

struct CutDetectorTestAccess {
  static runtime::FairLock& lock(CutDetector& detector) { return detector.predictionLock_; }
  static std::int32_t differencesHeld(CutDetector& detector) { return detector.lastDifferences_.size(); }
};

namespace {

using S = VideoCutState;

constexpr int kWidth = CutDetector::kDefaultWidth;
constexpr int kHeight = CutDetector::kDefaultHeight;

// A grey slide with a white square at `x` (none when negative).
cv::Mat slide(int x = -1, int side = 120, int grey = 100) {
  cv::Mat frame(kHeight, kWidth, CV_8UC3, cv::Scalar(grey, grey, grey));
  if (x >= 0) cv::rectangle(frame, cv::Rect(x, 100, side, side), cv::Scalar(255, 255, 255), cv::FILLED);
  return frame;
}

// A slide whose left `columns` columns (of kWidth) are white: a quarter of the picture for kWidth / 4.
cv::Mat slideWithBand(int columns) {
  cv::Mat frame = slide();
  frame.colRange(0, columns).setTo(cv::Scalar(255, 255, 255));
  return frame;
}

std::vector<S> classify(CutDetector& detector, const std::vector<cv::Mat>& frames) {
  std::vector<S> states;
  for (const auto& frame : frames) {
    auto result = detector.predict(frame);
    states.push_back(result ? result->result() : S::NONE);
  }
  return states;
}

TEST(CutDetectorTest, StillPicturesAreNothingOrBlack) {
  struct Case {
    const char* name;
    cv::Mat frame;
    S expected;
  };
  const std::vector<Case> cases = {
      {"grey", slide(), S::NONE},
      {"black", cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(0, 0, 0)), S::BLACK},
      {"nearly black", cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(1, 1, 1)), S::BLACK},
      {"dark grey", cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(3, 3, 3)), S::NONE},
      {"four channels, any size", cv::Mat(720, 1280, CV_8UC4, cv::Scalar(90, 90, 90, 255)), S::NONE},
  };
  for (const auto& c : cases) {
    CutDetector detector;
    EXPECT_FALSE(detector.getLastResult()) << c.name;
    EXPECT_EQ(classify(detector, {c.frame, c.frame, c.frame}), std::vector<S>(3, c.expected)) << c.name;
    EXPECT_EQ(detector.getLastResult(), CutDetectorResult(c.expected)) << c.name;
    // The first frame's difference is never kept: two differences of 0 are.
    EXPECT_EQ(CutDetectorTestAccess::differencesHeld(detector), 2) << c.name;
  }
}

TEST(CutDetectorTest, ACutIsReportedOnTheStillFrameAfterTheChangeAndOnlyOnce) {
  CutDetector detector;
  std::vector<cv::Mat> frames(6, slide());
  const cv::Mat changed = slideWithBand(kWidth / 4);
  frames.insert(frames.end(), {changed, changed, changed, changed});
  const auto states = classify(detector, frames);
  EXPECT_EQ(states,
            (std::vector<S>{S::NONE, S::NONE, S::NONE, S::NONE, S::NONE, S::NONE, S::NONE, S::CUT, S::NONE, S::NONE}));
}

TEST(CutDetectorTest, SteadyChangeIsAnAnimationFromTheSixthFrameAndOutlastsItsEnd) {
  CutDetector detector;
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(slide(i % 2 == 0 ? 40 : 400, 60));
  // The motion stops: the window still holds the changes, and the stop of an animation is no cut.
  for (int i = 0; i < 3; ++i) frames.push_back(frames.back());
  const auto states = classify(detector, frames);
  EXPECT_EQ(std::vector<S>(states.begin(), states.begin() + 5), std::vector<S>(5, S::NONE));
  EXPECT_EQ(std::vector<S>(states.begin() + 5, states.end()), std::vector<S>(6, S::ANIMATION));
}

TEST(CutDetectorTest, ChangesNarrowerThanTheKernelDoNotCount) {
  CutDetector detector;
  const cv::Mat still(kHeight, kWidth, CV_8UC1, cv::Scalar(0));
  auto strip = [&](int x, int width) {
    cv::Mat changed = still.clone();
    changed.colRange(x, x + width).setTo(cv::Scalar(255));
    return changed;
  };
  EXPECT_DOUBLE_EQ(detector.difference(still, still), 0.0);
  EXPECT_DOUBLE_EQ(detector.difference(strip(300, 8), still), 0.0);
  EXPECT_DOUBLE_EQ(detector.difference(strip(0, 8), still), 0.0) << "along the edge too";
  // The border outside counts as unchanged, so the opening also trims the corners where a change meets the edge.
  EXPECT_NEAR(detector.difference(strip(300, 64), still), 64.0 / kWidth, 0.001);
  // Changes of 14 or less are noise.
  EXPECT_DOUBLE_EQ(detector.difference(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(14)), still), 0.0);
  EXPECT_NEAR(detector.difference(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(15)), still), 1.0, 0.001);
}

TEST(CutDetectorTest, AFrameOpenCvCannotMakeGreyFailsBeforeAnyStateChanges) {
  CutDetector detector;
  EXPECT_THROW(detector.predict(cv::Mat(kHeight, kWidth, CV_8UC2, cv::Scalar(0, 0))), cv::Exception);
  EXPECT_FALSE(detector.getLastResult());
}

TEST(CutDetectorTest, APredictionThatCannotHaveTheLockIsSkipped) {
  CutDetector detector;
  detector.predict(slide());
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    std::lock_guard lock(CutDetectorTestAccess::lock(detector));
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!held) std::this_thread::yield();

  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(detector.predict(slide()));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));

  std::stop_source stop;
  stop.request_stop();
  {
    core::ScopedStopToken interrupted(stop.get_token());
    EXPECT_FALSE(detector.predict(slide()));
    EXPECT_TRUE(core::isInterrupted()) << "the stop stays requested";
  }
  release = true;
  holder.join();
  EXPECT_EQ(CutDetectorTestAccess::differencesHeld(detector), 0) << "skipped predictions keep no difference";
  EXPECT_EQ(detector.predict(slide()), CutDetectorResult(S::NONE));
}

TEST(CutDetectorResultTest, TextAndList) {
  EXPECT_EQ(CutDetectorResult(S::CUT).toString(), "CutDetectorResult[result=CUT]");
  EXPECT_EQ(CutDetectorResult(S::BLACK).list(), std::vector<S>{S::BLACK});
}

}  // namespace
}  // namespace tavo::detection::cutdetection
