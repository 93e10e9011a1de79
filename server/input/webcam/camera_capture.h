#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace tavo::input {

// One capture of a local camera by its index: OpenCV's video capture on a real machine, a scripted fake in
// tests. The local-camera input reads frames through it and the local-camera discovery probes indexes with
// it. Not safe for use from two threads at once; callers serialise.
class CameraCapture {
 public:
  virtual ~CameraCapture() = default;

  // Opens camera `index` with the backend preference (0: any) and open-time (property, value) pairs; false
  // when no camera opened.
  virtual bool open(int index, int apiPreference, const std::vector<int>& params) = 0;
  virtual bool isOpened() const = 0;
  // The name of the backend that opened the camera; throws when the capture is not open.
  virtual std::string getBackendName() const = 0;
  // Grabs and decodes the next frame into `image`; false when nothing was grabbed.
  virtual bool read(cv::Mat& image) = 0;
  // A capture property (frame width 3, frame height 4, frame rate 5) as the camera runs.
  virtual double get(int property) const = 0;
  virtual void release() = 0;
};

// Makes the captures; a new one per opening. The composition root hands the OpenCV backend to the
// local-camera discovery and descriptors, tests a fake one.
class CameraBackend {
 public:
  virtual ~CameraBackend() = default;
  virtual std::unique_ptr<CameraCapture> createCapture() = 0;
};

}  // namespace tavo::input
