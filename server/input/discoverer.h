#pragma once

#include <memory>
#include <vector>

#include "input/input.h"

namespace tavo::input {

// Lists the sources of one kind that can be opened now, as descriptors. The REST discovery resources call it
// on their request thread with the inputs open at that moment, which a discoverer leaves undisturbed.
template <typename Descriptor>
class Discoverer {
 public:
  virtual ~Discoverer() = default;
  virtual std::vector<Descriptor> discover(const std::vector<std::shared_ptr<Input>>& openInputs) = 0;
};

}  // namespace tavo::input
