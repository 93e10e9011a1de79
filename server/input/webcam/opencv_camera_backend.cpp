/*
 * Forwards each CameraCapture call unchanged to a cv::VideoCapture that the capture object owns,
 * so callers deal with the interface alone. Because createCapture() builds a new object per call,
 * two captures never share a device handle, and destroying one leaves the others untouched.
 */
#include "input/webcam/opencv_camera_backend.h"

#include <opencv2/videoio.hpp>

namespace tavo::input {
namespace {

class OpenCvCameraCapture final : public CameraCapture {
 public:
  // CameraCapture
  bool open(int index, int apiPreference, const std::vector<int>& params) override {
    return capture_.open(index, apiPreference, params);
  }
  bool isOpened() const override { return capture_.isOpened(); }
  std::string getBackendName() const override { return capture_.getBackendName(); }
  bool read(cv::Mat& image) override { return capture_.read(image); }
  double get(int property) const override { return capture_.get(property); }
  void release() override { capture_.release(); }

 private:
  cv::VideoCapture capture_;
};

}  // namespace

std::unique_ptr<CameraCapture> OpenCvCameraBackend::createCapture() {
  return std::make_unique<OpenCvCameraCapture>();
}

}  // namespace tavo::input
