#pragma once

#include <memory>

#include "core/stopwatch.h"
#include "devices/client_socket.h"
#include "devices/component_factory.h"
#include "devices/input_manager.h"
#include "input/webcam/camera_capture.h"
#include "runtime/executor.h"

namespace tavo::devices {

// What the video input components take from the composition root.
struct VideoInputServices {
  InputManager& inputManager;
  core::Stopwatch& stopwatch;
  // The application's shared scheduled executor; reconnects run on it.
  runtime::ScheduledExecutor& sharedScheduler;
  ClientSocket& clientSocket;
  // The general worker pool, which encodes the MJPEG feeds; none: the shared scheduler does.
  runtime::Executor* workers = nullptr;
  // Local cameras are captured through it; none: OpenCV.
  std::shared_ptr<input::CameraBackend> cameraBackend = nullptr;
};

// Registers the dummy, local-camera and MJPEG camera input kinds and the readers of their settings. Each component
// built gets an input executor of its own ("input-video-dummy-N", "input-video-webcam-N", "input-video-mjpeg-N"), which
// it owns.
void registerVideoInputComponents(ComponentFactory& factory, const VideoInputServices& services);

}  // namespace tavo::devices
