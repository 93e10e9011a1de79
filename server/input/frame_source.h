#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/stopwatch.h"
#include "input/crop_rect.h"
#include "input/input.h"
#include "input/video_frame.h"
#include "runtime/executor.h"
#include "runtime/stream.h"

namespace tavo::input {

// An open video source as its consumers see it: the video input components, the still-picture capture of the
// REST layer and discovery. Every kind (dummy, local camera, MJPEG, NDI, capture card) implements it through
// VideoInput, which shares one upstream among all subscribers.
class FrameSource : public Input {
 public:
  // A new stream per call over the source's one shared stream: each frame cut to `crop` (none: whole) and
  // scaled down to fit 1280 x 720, keeping its timestamp. The first call starts the source; it reads time from
  // `stopwatch` and delivers on `executor`, which it keeps alive as long as it needs it.
  virtual runtime::Stream<VideoFramePtr> getStream(core::Stopwatch& stopwatch,
                                                   std::shared_ptr<runtime::ScheduledExecutor> executor,
                                                   std::optional<CropRect> crop) = 0;
  // The size of the frames the source delivers, as the kind knows it (nominal or last seen).
  virtual int getFrameWidth() const = 0;
  virtual int getFrameHeight() const = 0;
  // "dummy", "webcam", "MJPEG", "ndi" or "decklink".
  virtual std::string getType() const = 0;
};

}  // namespace tavo::input
