#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/stream.h"

namespace tavo::ptz {

// Any focus setting of a camera. The camera kinds that report or take one define the concrete records; they
// compare by value through equals().
class Focus {
 public:
  virtual ~Focus() = default;
  virtual bool equals(const Focus& other) const = 0;
  virtual std::int32_t hashCode() const = 0;
  virtual std::string toString() const = 0;
};

// The two families of focus settings.
class AutoFocus : public Focus {};
class ManualFocus : public Focus {};

// An autofocus aimed at a point of the picture (fractions of its width and height).
class PositionalAutoFocus : public AutoFocus {
 public:
  virtual double x() const = 0;
  virtual double y() const = 0;
  // Both coordinates within `tolerance` (inclusive) of the other's.
  bool isCloseTo(const PositionalAutoFocus& other, double tolerance) const;
};

// A controller whose focus can be read and applied; camera synchronisation copies focus through it.
class SupportsFocus {
 public:
  virtual ~SupportsFocus() = default;
  virtual runtime::Stream<std::shared_ptr<const Focus>> getFocus() = 0;
  virtual runtime::Stream<std::monostate> setFocus(std::shared_ptr<const Focus> focus) = 0;
};

// The latest focus a camera reported and when (clock nanoseconds). An absent focus is allowed.
class FocusUpdate {
 public:
  FocusUpdate(std::shared_ptr<const Focus> focus, std::int64_t updatedAt)
      : focus_(std::move(focus)), updatedAt_(updatedAt) {}

  const std::shared_ptr<const Focus>& focus() const { return focus_; }
  std::int64_t updatedAt() const { return updatedAt_; }

  bool operator==(const FocusUpdate& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "FocusUpdate[focus=..., updatedAt=12]"

 private:
  std::shared_ptr<const Focus> focus_;
  std::int64_t updatedAt_;
};

// Two focus settings of equal value; two absent ones are equal.
bool sameFocus(const Focus* a, const Focus* b);

}  // namespace tavo::ptz
