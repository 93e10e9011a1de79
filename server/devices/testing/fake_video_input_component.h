#pragma once

#include <stdexcept>

#include "devices/testing/fake_component.h"
#include "devices/video_input_component.h"
#include "input/ptz_source_modifier.h"
#include "input/video_frame.h"
#include "runtime/broadcaster.h"

namespace tavo::devices::testing {

// A video input the test drives: emit() publishes a frame on its video stream on the calling thread, and the
// feedback is whatever the test announces.
class FakeVideoInputComponent final : public FakeComponent, public VideoInputComponent {
 public:
  using FakeComponent::FakeComponent;

  void emit(const input::VideoFramePtr& frame) { frames_.publish(frame); }

  std::shared_ptr<input::FrameSource> getInput() override { return nullptr; }
  runtime::Stream<input::VideoFramePtr> getVideoStream() const override { return frames_.stream(); }
  input::PTZSourceModifier& getPtzSourceModifier() override { return modifier_; }
  MJPEGStreamer& getMjpegStreamer() override { throw std::logic_error("no MJPEG feed in this fake"); }

 private:
  runtime::Broadcaster<input::VideoFramePtr> frames_;
  input::PTZSourceModifier modifier_;
};

}  // namespace tavo::devices::testing
