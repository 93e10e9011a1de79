#pragma once

#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"

namespace tavo::director {

// What every tracking director reads of its settings record: the axes it may not move, its window, focus
// assistance, what it does when it loses its subject, how eagerly it follows, and where in the picture it holds
// the subject. The head- and horse-tracking settings records implement it.
class TrackingDirectorConfiguration {
 public:
  virtual ~TrackingDirectorConfiguration() = default;

  virtual const geometry::BlockedAxes& blockedAxes() const = 0;
  virtual const geometry::BorderLimits& borderLimits() const = 0;
  virtual bool focusAssistEnabled() const = 0;
  virtual geometry::PanicBehaviorType panicBehavior() const = 0;
  virtual float sensitivity() const = 0;
  virtual const geometry::Point& target() const = 0;
};

}  // namespace tavo::director
