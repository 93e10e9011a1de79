#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "panorama/capture/panorama_refinement.h"

namespace tavo::panorama::testing {

// A picture full of corners and edges for feature matching: seeded shapes on a gradient.
inline cv::Mat texture(cv::Size size, std::uint64_t seed) {
  cv::Mat image(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(60 + 80 * x / size.width),
                                            static_cast<std::uint8_t>(90 + 60 * y / size.height), 120);
    }
  }
  cv::RNG rng(seed);
  int shapes = size.area() / 300;
  for (int i = 0; i < shapes; ++i) {
    cv::Point at(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    if (i % 2 == 0) {
      cv::rectangle(image, at, at + cv::Point(rng.uniform(3, 14), rng.uniform(3, 14)), colour, cv::FILLED);
    } else {
      cv::circle(image, at, rng.uniform(2, 8), colour, cv::FILLED);
    }
  }
  return image;
}

// Frames on one canvas as the registration and the blender see them, each with its own matrices on its own
// rectangle. Views stay valid while the set lives.
class FrameSet {
 public:
  explicit FrameSet(cv::Size canvas) : canvas_(canvas) {}

  // A frame at grid cell (row, column) showing `image` (canvas-sized) where `mask` (canvas-sized) is set, kept on
  // `area` (the whole canvas when empty).
  const PanoramaFrameView& add(int row, int column, const cv::Mat& image, const cv::Mat& mask, cv::Rect area = {},
                               cv::Vec3b fill = {}) {
    if (area.empty()) area = cv::Rect(cv::Point(), canvas_);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
    geometry::PTZPosition at(0, 0, 1);
    metadata_.emplace_back(bytes, row, column, at, at, std::nullopt);
    images_.push_back(image(area).clone());
    masks_.push_back(mask(area).clone());
    views_.push_back({&metadata_.back(), &images_.back(), &masks_.back(), area, canvas_, fill});
    return views_.back();
  }
  // A frame covering `shown` of the canvas.
  const PanoramaFrameView& add(int row, int column, const cv::Mat& image, cv::Rect shown) {
    cv::Mat mask = cv::Mat::zeros(canvas_, CV_8UC1);
    mask(shown).setTo(255);
    return add(row, column, image, mask);
  }

  std::vector<PanoramaFrameView> views() const { return {views_.begin(), views_.end()}; }
  cv::Size canvas() const { return canvas_; }

 private:
  cv::Size canvas_;
  std::deque<PanoramaCapturedFrame> metadata_;
  std::deque<cv::Mat> images_;
  std::deque<cv::Mat> masks_;
  std::deque<PanoramaFrameView> views_;
};

}  // namespace tavo::panorama::testing
