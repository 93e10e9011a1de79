#pragma once

#include <memory>

#include "devices/component_roles.h"
#include "devices/mjpeg_streamer.h"
#include "input/frame_source.h"
#include "input/ptz_source_modifier.h"
#include "runtime/stream.h"

namespace tavo::devices {

// The picture of a device: the input component of a camera, a capture card, a network stream or the dummy
// source. Detectors, controllers, the recorder and the MJPEG streamer of the device read its video stream.
class VideoInputComponent : public InputComponent {
 public:
  // The shared source of the settings' descriptor, connected through the input registry when none is open;
  // none while no source is selected. Throws input::InputIOError when the source cannot be connected.
  virtual std::shared_ptr<input::FrameSource> getInput() = 0;
  // Every frame of the source after the PTZ source modifier, pushed on the source's thread to the subscribers
  // present; nothing is buffered and the stream never ends. Subscribers that may fall behind hand frames on.
  virtual runtime::Stream<input::VideoFramePtr> getVideoStream() const = 0;
  // The digital pan-tilt-zoom stage of this input; the simulated crop camera drives it.
  virtual input::PTZSourceModifier& getPtzSourceModifier() = 0;
  // The parts of the device's MJPEG video feed, one encode per frame for all its viewers.
  virtual MJPEGStreamer& getMjpegStreamer() = 0;
};

}  // namespace tavo::devices
