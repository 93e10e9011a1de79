#pragma once

namespace tavo::core {

// A mapping between two scales that works both ways, such as a camera's raw zoom value and its field of view.
class Bijunction {
 public:
  virtual ~Bijunction() = default;

  virtual double forward(double value) const = 0;
  virtual double inverse(double value) const = 0;
};

}  // namespace tavo::core
