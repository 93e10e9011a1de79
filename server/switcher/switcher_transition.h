#pragma once

namespace tavo::switcher {

// A driver that can run the mixer's configured transition instead of a hard cut.
class SwitcherTransition {
 public:
  virtual ~SwitcherTransition() = default;
  virtual void triggerTransition() = 0;
};

}  // namespace tavo::switcher
