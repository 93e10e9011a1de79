#pragma once

#include <optional>

#include "detection/bounding_box.h"
#include "input/video_frame.h"
#include "runtime/future.h"

namespace tavo::tracking {

// The check the person tracker makes before it follows a person nobody would pick on score alone: does the
// region around `body` in `frame` show a convincing person? The pose service answers it on its own threads;
// none when it could not tell.
class RealPersonCheck {
 public:
  virtual ~RealPersonCheck() = default;

  virtual runtime::Future<std::optional<bool>> verifyRealPerson(const input::VideoFramePtr& frame,
                                                                const detection::BoundingBox& body) = 0;
};

}  // namespace tavo::tracking
