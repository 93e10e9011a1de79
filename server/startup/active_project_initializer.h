#pragma once

namespace tavo::core {

// The first start-up step as the start-up sequence sees it: makes a stored project active. Implemented by
// ActiveProjectService.
class ActiveProjectInitializer {
 public:
  virtual ~ActiveProjectInitializer() = default;

  // Returns with a stored project active and its transaction committed; failures reach the caller.
  virtual void init() = 0;
};

}  // namespace tavo::core
