#pragma once

#include "devices/component.h"

namespace tavo::devices {

// Base kinds that several component kinds share. A device keeps one component per base kind; callers ask for the
// slot and test for these interfaces. Each extends Component virtually so that implementations can also derive
// from BaseComponent. The tracker, director and controller interfaces come with their kinds, in the same way.

// Any input of a device, video or audio.
class InputComponent : public virtual Component {};

// An automatic-cutting role of a device.
class AutoCutComponent : public virtual Component {
 public:
  // The feedback of the role itself, beside the component's own.
  virtual ComponentFeedback getRoleFeedback() const = 0;
};

}  // namespace tavo::devices
