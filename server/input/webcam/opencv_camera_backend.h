#pragma once

#include <memory>

#include "input/webcam/camera_capture.h"

namespace tavo::input {

// Captures through OpenCV's VideoCapture (V4L2 on Linux). Stateless; every capture is independent.
class OpenCvCameraBackend final : public CameraBackend {
 public:
  // CameraBackend
  std::unique_ptr<CameraCapture> createCapture() override;
};

}  // namespace tavo::input
