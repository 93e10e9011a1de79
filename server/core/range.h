#pragma once

namespace tavo::core {

// Maps a normalised setting in [0, 1] onto a value range (director sensitivities, automatic-cutting times).
class Range {
 public:
  virtual ~Range() = default;

  virtual float scaleToRange(float normalized) const = 0;
};

}  // namespace tavo::core
