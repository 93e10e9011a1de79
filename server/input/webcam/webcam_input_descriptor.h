#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "input/input_descriptor.h"
#include "input/webcam/camera_capture.h"

namespace tavo::input {

// Names a local camera by its index, with the size and rate to ask it for. Discovery builds them, the webcam
// input component keeps one in its settings. JSON: {"port", "frameWidth", "frameHeight", "fps"}. The camera
// backend is not part of the value: without one, connect() captures through OpenCV.
class WebcamInputDescriptor final : public VideoInputDescriptor {
 public:
  WebcamInputDescriptor(int port, int frameWidth, int frameHeight, int fps,
                        std::shared_ptr<CameraBackend> backend = nullptr);

  int port() const { return port_; }
  int frameWidth() const { return frameWidth_; }
  int frameHeight() const { return frameHeight_; }
  int fps() const { return fps_; }

  // InputDescriptor
  std::shared_ptr<Input> connect() const override;
  // A WebcamInput (exactly) on the same camera index, whatever size and rate it was opened with.
  bool matches(const Input& input) const override;
  // "Webcam @2".
  std::string name() const override;
  // "WebcamInputDescriptor[port=0, frameWidth=640, frameHeight=360, fps=30]".
  std::string toString() const override;

  std::int32_t hashCode() const;
  // The four numbers; the backend does not count.
  friend bool operator==(const WebcamInputDescriptor& a, const WebcamInputDescriptor& b) {
    return a.port_ == b.port_ && a.frameWidth_ == b.frameWidth_ && a.frameHeight_ == b.frameHeight_ && a.fps_ == b.fps_;
  }

 private:
  int port_;
  int frameWidth_;
  int frameHeight_;
  int fps_;
  std::shared_ptr<CameraBackend> backend_;
};

void to_json(nlohmann::ordered_json& json, const WebcamInputDescriptor& descriptor);
// Integer members; a missing one reads as 0. `backend` is handed to the descriptor (none: OpenCV).
WebcamInputDescriptor webcamInputDescriptorFromJson(const nlohmann::ordered_json& json,
                                                    std::shared_ptr<CameraBackend> backend = nullptr);

}  // namespace tavo::input
